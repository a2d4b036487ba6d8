#pragma once

#include <QColor>
#include <QRgb>
#include <QString>

// The colours pages draw with, by the role they play. A page names a role here instead of
// writing a colour literal, so a change of palette is one edit and pages stay alike.
// Families (grey, red, ...) keep the exact shades the pages were designed with.
namespace korvane::tone {

struct Tone {
    QRgb rgb;
    constexpr operator QRgb() const { return rgb; }
    QColor color() const { return QColor::fromRgba(rgb); }
    operator QColor() const { return color(); }
    // "#rrggbb", for style sheets.
    QString css() const { return color().name(QColor::HexRgb); }
};

// Text, from strongest to weakest.
inline constexpr Tone ink{0xFF111827};    // headings, figures
inline constexpr Tone body{0xFF374151};   // text on cards
inline constexpr Tone subtle{0xFF4B5563}; // secondary text
inline constexpr Tone muted{0xFF6B7280};  // captions, hints
inline constexpr Tone faint{0xFF9CA3AF};  // placeholders, disabled

// Lines and fills.
inline constexpr Tone paper{0xFFFFFFFF};         // a white bar over a tinted page
inline constexpr Tone shadow{0x32000000};        // a sheet's drop shadow
inline constexpr Tone scrim{0x5A000000};         // behind a bottom sheet
inline constexpr Tone scrimLight{0x46000000};    // behind a busy overlay
inline constexpr Tone line{0xFFE5E7EB};          // card borders, dividers
inline constexpr Tone fieldLine{0xFFD1D5DB};     // input borders
inline constexpr Tone wash{0xFFF3F4F6};          // chips, tiles, table headers
inline constexpr Tone cardWash{0xFFF9FAFB};      // a card set on a white page
inline constexpr Tone pageWash{0xFFF5F7FB};      // page background behind cards
inline constexpr Tone dashboardWash{0xFFF0F4FA}; // behind dashboard cards
inline constexpr Tone dashboardLine{0xFFE3E8F0}; // dashboard card borders

// Brand and actions.
inline constexpr Tone brand{0xFF1E3A8A};          // app bars, primary buttons (the theme's primary)
inline constexpr Tone brandWash{0xFFEEF2FF};      // selected item on a brand page
inline constexpr Tone brandSecondary{0xFF059669}; // the theme's secondary and success
inline constexpr Tone action{0xFF007AFF};         // links, action icons
inline constexpr Tone actionHover{0xFF1A88FF};
inline constexpr Tone actionGlow{0xFF00C6FF}; // far end of the dashboards' header gradient
inline constexpr Tone info{0xFF1976D2};       // information figures and icons
inline constexpr Tone infoDeep{0xFF1565C0};
inline constexpr Tone infoWash{0xFFE3F2FD};

// States of money and work.
inline constexpr Tone positive{0xFF2E7D32}; // paid, matched, income
inline constexpr Tone positiveDeep{0xFF166534};
inline constexpr Tone positiveBright{0xFF34C759};
inline constexpr Tone positiveMark{0xFF16A34A}; // ticks, used receipts
inline constexpr Tone positiveText{0xFF15803D};
inline constexpr Tone positiveWash{0xFFECFDF5};
inline constexpr Tone positiveTint{0xFFE8F5E9}; // a card tinted for "working"
inline constexpr Tone negative{0xFFC62828};     // owing, refused, expenses
inline constexpr Tone negativeStrong{0xFFB91C1C};
inline constexpr Tone negativeBright{0xFFD32F2F};
inline constexpr Tone negativeAlert{0xFFDC2626};
inline constexpr Tone negativeSystem{0xFFFF3B30};
inline constexpr Tone error{0xFFB00020};        // the theme's error; field errors
inline constexpr Tone negativeWash{0xFFFFEBEE}; // a card tinted for "failed"
inline constexpr Tone caution{0xFFC2410C};      // waiting, partly done, offline
inline constexpr Tone cautionDeep{0xFF8A4B00};
inline constexpr Tone cautionBright{0xFFE65100};
inline constexpr Tone cautionLight{0xFFFF9500};
inline constexpr Tone cautionMid{0xFFF57C00};
inline constexpr Tone cautionWarm{0xFFEF6C00};
inline constexpr Tone cautionWash{0xFFFFF3E0};
inline constexpr Tone cautionTint{0xFFFFF7ED}; // a note of work waiting
inline constexpr Tone offlineWash{0xFFFFF4E5}; // the offline banner
inline constexpr Tone offlineLine{0xFFFFCC80};
inline constexpr Tone accent{0xFFAF52DE}; // a fourth series in charts and tiles

// The neutral greys of list pages.
inline constexpr Tone grey100{0xFFF5F5F5};
inline constexpr Tone grey200{0xFFEEEEEE};
inline constexpr Tone grey300{0xFFE0E0E0};
inline constexpr Tone grey400{0xFFBDBDBD};
inline constexpr Tone grey500{0xFF9E9E9E};
inline constexpr Tone grey600{0xFF757575};
inline constexpr Tone grey700{0xFF616161};
inline constexpr Tone grey800{0xFF424242};
inline constexpr Tone grey900{0xFF212121};
inline constexpr Tone systemGrey{0xFF8E8E93};
inline constexpr Tone systemInk{0xFF1C1C1E};

} // namespace korvane::tone

// The administrator's dashboard and its trend chart: money in, money out, money owed, and the
// grade colours of the enrolment card.
namespace korvane::tone {
inline constexpr Tone incomeSeries{0xFF10B981};
inline constexpr Tone incomeSeriesDeep{0xFF059669};
inline constexpr Tone expenseSeries{0xFFF59E0B};
inline constexpr Tone expenseSeriesDeep{0xFFD97706};
inline constexpr Tone owingSeries{0xFFEF4444};
inline constexpr Tone chartLabel{0xFF6F767E};
inline constexpr Tone chartLegend{0xFF1A1D1F};
inline constexpr Tone gradeBlue{0xFF3B82F6};
inline constexpr Tone gradeCyan{0xFF06B6D4};
inline constexpr Tone gradeIndigo{0xFF6366F1};
inline constexpr Tone gradeViolet{0xFF8B5CF6};
inline constexpr Tone gradePink{0xFFEC4899};
inline constexpr Tone gradeOrange{0xFFF97316};
} // namespace korvane::tone

// Shades one page draws with: a tint, a hover, a glyph of its own.
namespace korvane::tone {
// receipt card delegate
inline constexpr Tone refusedLine{0xFFF87171};
// students screen
inline constexpr Tone scrollHandle{0xFFC5CBD6};
inline constexpr Tone statWash{0xFFF3F6FB};
// expense card delegate
inline constexpr Tone deleteWash{0xFFFEE2E2};
// csv upload screen
inline constexpr Tone dropDash{0xFFA5B4FC};
inline constexpr Tone dropIcon{0xFF4F46E5};
inline constexpr Tone dropWash{0xFFF8FAFF};
inline constexpr Tone errorInk{0xFF991B1B};
inline constexpr Tone noticeLine{0xFFBFDBFE};
inline constexpr Tone noticeText{0xFF1E40AF};
inline constexpr Tone noticeTitle{0xFF1D4ED8};
inline constexpr Tone noticeWash{0xFFEFF6FF};
inline constexpr Tone tipsLine{0xFFBBF7D0};
inline constexpr Tone tipsWash{0xFFF0FDF4};
inline constexpr Tone toastWash{0xFF1E88E5};
// receipt detail screen
inline constexpr Tone headerDeep{0xFF0D47A1};
// master expense book screen
inline constexpr Tone categoryInk{0xFF3730A3};
// invoice generation screen
inline constexpr Tone generateDisabled{0xFF90CAF9};
inline constexpr Tone lineRowWash{0xFFFAFAFA};
inline constexpr Tone separateWash{0xFFFFF8E1};
// bursar dashboard
inline constexpr Tone bankGlow{0xFF00B894};
inline constexpr Tone moneyIn{0xFF34A853};
inline constexpr Tone moneyOut{0xFFEA4335};
inline constexpr Tone outstandingGlow{0xFFFF6B00};
inline constexpr Tone overdueAlert{0xFFE64A19};
inline constexpr Tone rankInk{0xFFC25E00};
inline constexpr Tone rankWash{0xFFFFE8CC};
// student card delegate
inline constexpr Tone avatarBlue{0xFF8AB4F8};
inline constexpr Tone avatarGreen{0xFF81C995};
inline constexpr Tone avatarOrange{0xFFF6AE72};
inline constexpr Tone avatarPink{0xFFF28B9A};
inline constexpr Tone avatarPurple{0xFFC3A6F0};
inline constexpr Tone avatarTeal{0xFF78C9D6};
inline constexpr Tone avatarWash{0xFFE0EDFF};
inline constexpr Tone chipInk{0xFF047857};
// add receipt screen
inline constexpr Tone badgeWash{0xFFDBEAFE};
inline constexpr Tone addReceiptNoticeLine{0xFFFDBA74};
inline constexpr Tone pickerDash{0xFF93C5FD};
// clerk dashboard
inline constexpr Tone avatarInk{0xFF0A58CA};
inline constexpr Tone clerkDashboardAvatarWash{0xFFE3EEFF};
inline constexpr Tone focusRing{0xFF0A2A66};
inline constexpr Tone rowFocus{0xFFEEF5FF};
inline constexpr Tone rowRule{0xFFEEF0F3};
inline constexpr Tone searchLine{0xFFD6DEE8};
inline constexpr Tone tileHover{0xFFF5F9FF};
inline constexpr Tone tileInk{0xFF3A3A3C};
// login screen
inline constexpr Tone labelInk{0xFF3C3C43};
inline constexpr Tone loginFieldLine{0xFFD1D1D6};
inline constexpr Tone loginFieldWash{0xFFF9F9FB};
inline constexpr Tone loginWash{0xFFF2F4F8};
inline constexpr Tone logoDeep{0xFF0051D5};
inline constexpr Tone signInPressed{0xFF0062CC};
// cashbook screen
inline constexpr Tone errorWash{0xFFFEF2F2};
inline constexpr Tone gpfInk{0xFF6A1B9A};
inline constexpr Tone unassignedInk{0xFFB45309};
// student form screen
inline constexpr Tone fieldWash{0xFFEEF1F6};
// register user screen
inline constexpr Tone createHover{0xFF2544A0};
inline constexpr Tone createPressed{0xFF172E6E};
// receipt book details screen
inline constexpr Tone exportInk{0xFF065F46};
inline constexpr Tone exportLine{0xFFA7F3D0};
inline constexpr Tone voidedInk{0xFFEA580C};
// sync now bar
inline constexpr Tone barLine{0xFFFED7AA};
inline constexpr Tone noteInk{0xFF9A3412};
} // namespace korvane::tone
