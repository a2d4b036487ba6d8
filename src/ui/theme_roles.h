#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

// The shapes and the type scale pages draw with, by the role they play, beside the colours of
// theme_colors.h. A shape many pages repeat (a card, a chip, a section title) is styled once in
// the application style sheet (theme.cpp) and a page opts in with `setRole(widget, role::card)`;
// a one-off style on one page takes its values from here instead of literals.
namespace korvane::radius {
inline constexpr int handle = 2; // a bottom sheet's drag handle
inline constexpr int bar = 4;    // progress bars, scroll handles, small tags
inline constexpr int small = 6;  // small boxes, notes, compact buttons
inline constexpr int button = 8; // buttons and fields (the theme's primary and secondary)
inline constexpr int tile = 8;   // the list pages' cards and tiles
inline constexpr int card = 10;  // a white card on a page
inline constexpr int band = 12;  // summary bands and notices
inline constexpr int chip = 14;  // filter chips
inline constexpr int panel = 14; // the dashboards' and forms' large cards
inline constexpr int sheet = 16; // sheets and the administrator's cards
inline constexpr int large = 20; // a bottom sheet's top corners, large round badges
// Pills and circles: half the height of the widget they round.
inline constexpr int avatarSmall = 17; // a 34 px avatar
inline constexpr int avatar = 18;      // a 36 px avatar
inline constexpr int pill = 22;        // a 44 px search field or button
inline constexpr int tallPill = 24;    // a 48 px button
inline constexpr int fab = 28;         // the 56 px floating add button
} // namespace korvane::radius

namespace korvane::type {

// A size in pixels and a weight, as the style sheets write them.
struct Type {
    int px;
    int weight;
    QString size() const { return QStringLiteral("font-size: %1px;").arg(px); }
    QString css() const
    {
        return QStringLiteral("font-size: %1px; font-weight: %2;").arg(px).arg(weight);
    }
};

inline constexpr Type emptyIcon{64, 400};   // the glyph of an empty list
inline constexpr Type hero{32, 800};        // the amount of a receipt, the logo's fallback
inline constexpr Type fabGlyph{30, 400};    // the "+" of a floating add button
inline constexpr Type display{28, 700};     // the sign-in title
inline constexpr Type kpi{26, 800};         // a dashboard's key figure
inline constexpr Type total{24, 800};       // a total over a list
inline constexpr Type stat{22, 700};        // a figure on a small summary card
inline constexpr Type headerTitle{21, 700}; // the title in a dashboard's header
inline constexpr Type title{20, 700};       // a page's heading (the theme's QLabel[heading])
inline constexpr Type figure{18, 700};      // a figure that stands out
inline constexpr Type heading{17, 700};     // the dashboards' section and card titles
inline constexpr Type subheading{16, 700};  // a section of a form or a report
inline constexpr Type button{15, 600};      // the theme's primary and secondary buttons
inline constexpr Type body{14, 400};        // the application's font
inline constexpr Type detail{13, 400};      // secondary lines on cards
inline constexpr Type caption{12, 400};     // captions, hints, field labels
inline constexpr Type small{11, 400};       // fine print under a figure
inline constexpr Type tag{10, 700};         // the text of a small tag

} // namespace korvane::type

namespace korvane::role {

// Values of the "role" property that the application style sheet styles.
inline constexpr char card[] = "card";             // white, a line round it, radius::card
inline constexpr char tile[] = "tile";             // white, a grey line round it, radius::tile
inline constexpr char panel[] = "panel";           // a card of a form page, radius::panel
inline constexpr char largePanel[] = "largePanel"; // the same, radius::sheet
inline constexpr char dashboardCard[] = "dashboardCard"; // on a dashboard's wash, radius::panel
inline constexpr char offlineBanner[] = "offlineBanner"; // "working offline" over a dashboard
inline constexpr char chip[] = "chip";                   // a checkable filter, brand when checked
inline constexpr char sectionTitle[] = "sectionTitle";   // type::heading over a dashboard section
inline constexpr char dashboardBand[] = "dashboardBand"; // a dashboard's header on a coloured band
inline constexpr char dashboardHeader[] = "dashboardHeader"; // a dashboard's header on its wash

inline void setRole(QWidget *widget, const char *name)
{
    widget->setProperty("role", QString::fromLatin1(name));
}

// The role of a label's text, styled by the theme's QLabel[role="…"]; plainLabel takes one in
// place of a style sheet.
struct TextRole {
    // No default: a `{}` style argument stays an empty style sheet.
    explicit constexpr TextRole(const char *roleName) : name(roleName) {}
    const char *name;
};
inline constexpr TextRole mutedText{"mutedText"};   // captions, hints, counts: tone::muted
inline constexpr TextRole subtleText{"subtleText"}; // secondary text: tone::subtle

inline void setRole(QWidget *widget, TextRole role)
{
    setRole(widget, role.name);
}

} // namespace korvane::role
