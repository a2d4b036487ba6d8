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
