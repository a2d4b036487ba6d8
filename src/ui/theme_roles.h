#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

// The shapes and the type scale pages draw with, by the role they play, beside the colours of
// theme_colors.h. A shape many pages repeat (a card, a chip, a section title) is styled once in
// the application style sheet (theme.cpp) and a page opts in with `setRole(widget, role::card)`;
// a one-off style on one page takes its values from here instead of literals.
namespace korvane::radius {
inline constexpr int small = 6;  // small boxes, notes, compact buttons
inline constexpr int button = 8; // buttons and fields (the theme's primary and secondary)
inline constexpr int tile = 8;   // the list pages' cards and tiles
inline constexpr int card = 10;  // a white card on a page
inline constexpr int band = 12;  // summary bands and notices
inline constexpr int chip = 14;  // filter chips
inline constexpr int panel = 14; // the dashboards' and forms' large cards
inline constexpr int sheet = 16; // sheets and the administrator's cards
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

inline constexpr Type display{28, 700};    // the sign-in title
inline constexpr Type title{20, 700};      // a page's heading (the theme's QLabel[heading])
inline constexpr Type figure{18, 700};     // a figure that stands out
inline constexpr Type heading{17, 700};    // the dashboards' section and card titles
inline constexpr Type subheading{16, 700}; // a section of a form or a report
inline constexpr Type button{15, 600};     // the theme's primary and secondary buttons
inline constexpr Type body{14, 400};       // the application's font
inline constexpr Type caption{12, 400};    // captions, hints, field labels
inline constexpr Type small{11, 400};      // fine print under a figure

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

inline void setRole(QWidget *widget, const char *name)
{
    widget->setProperty("role", QString::fromLatin1(name));
}

} // namespace korvane::role
