/*
 * Builds the application's single light look and installs it. The plain colours are set first,
 * because the palette and the style sheet's values both draw on them. The sheet is then made by
 * replacing the @names of a template with colours, radii and type declarations. The result is
 * built on the first request and kept, so the application-wide setup and a toast picking its
 * background read the same values.
 */
#include "theme.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include <QApplication>

namespace korvane {

namespace {

// Shades this page alone uses.
constexpr tone::Tone warningTone{0xFFE67E00};

// Gives a colour as "#rrggbb" and drops its alpha: tone::brand, 0xFF1E3A8A, becomes "#1e3a8a". A
// translucent colour would come out opaque, so the template writes those as rgba().
QString hex(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

AppTheme buildLightTheme()
{
    AppTheme t;
    t.primary = QColor(tone::brand);
    t.secondary = QColor(tone::brandSecondary);
    t.error = QColor(tone::error);
    t.background = Qt::white;
    t.surface = Qt::white;
    t.onPrimary = Qt::white;
    t.text = Qt::black;
    t.mutedText = QColor(tone::muted);
    // Success shares its tone with secondary, so a change to tone::brandSecondary recolours
    // success toasts too.
    t.success = QColor(tone::brandSecondary);
    t.warning = QColor(warningTone);

    t.font = QFont(QStringLiteral("Inter"));
    // Pixels rather than points, like the px sizes in the style sheet. The 14 equals type::body
    // but is not tied to it, so a change to one has to be repeated in the other.
    t.font.setPixelSize(14);
    // Decides what kind of font stands in when Inter is not installed.
    t.font.setStyleHint(QFont::SansSerif);

    // A reference, so the calls below write into t.palette itself.
    QPalette &p = t.palette;
    // With no group argument, setColor sets the role for active, inactive and disabled widgets
    // alike.
    p.setColor(QPalette::Window, t.background);
    p.setColor(QPalette::WindowText, t.text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(tone::wash));
    p.setColor(QPalette::Text, t.text);
    p.setColor(QPalette::Button, QColor(tone::wash));
    p.setColor(QPalette::ButtonText, t.text);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::ToolTipBase, QColor(tone::body));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(tone::faint));
    // The disabled shades have to come after the general Text, ButtonText and WindowText calls,
    // which would otherwise overwrite them with the normal text colour.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(tone::faint));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(tone::faint));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(tone::faint));

    // App bars and primary buttons by object name or the "primary" property, so pages opt in
    // without subclassing. The shapes pages repeat go by the "role" property (theme_roles.h): a
    // page sets the role and adds only what is its own (a hover, a padding, a tint).
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("@primaryHover"), hex(t.primary.lighter(120))},
        {QStringLiteral("@primary"), hex(t.primary)},
        {QStringLiteral("@onPrimary"), hex(t.onPrimary)},
        {QStringLiteral("@fieldLine"), tone::fieldLine.css()},
        {QStringLiteral("@lineDashboard"), tone::dashboardLine.css()},
        {QStringLiteral("@offlineWash"), tone::offlineWash.css()},
        {QStringLiteral("@offlineLine"), tone::offlineLine.css()},
        {QStringLiteral("@line"), tone::line.css()},
        {QStringLiteral("@tileLine"), tone::grey300.css()},
        {QStringLiteral("@sectionInk"), tone::systemInk.css()},
        {QStringLiteral("@actionGlow"), tone::actionGlow.css()},
        {QStringLiteral("@action"), tone::action.css()},
        {QStringLiteral("@ink"), tone::ink.css()},
        {QStringLiteral("@muted"), tone::muted.css()},
        {QStringLiteral("@faint"), tone::faint.css()},
        {QStringLiteral("@subtle"), tone::subtle.css()},
        {QStringLiteral("@smallRadius"), QString::number(radius::small)},
        {QStringLiteral("@buttonRadius"), QString::number(radius::button)},
        {QStringLiteral("@cardRadius"), QString::number(radius::card)},
        {QStringLiteral("@tileRadius"), QString::number(radius::tile)},
        {QStringLiteral("@chipRadius"), QString::number(radius::chip)},
        {QStringLiteral("@panelRadius"), QString::number(radius::panel)},
        {QStringLiteral("@sheetRadius"), QString::number(radius::sheet)},
        {QStringLiteral("@bandRadius"), QString::number(radius::band)},
        {QStringLiteral("@buttonType"), type::button.css()},
        {QStringLiteral("@titleType"), type::title.css()},
        {QStringLiteral("@headingType"), type::heading.css()},
        {QStringLiteral("@headerTitleType"), type::headerTitle.css()},
        {QStringLiteral("@totalType"), type::total.css()},
        {QStringLiteral("@detailSize"), type::detail.size()},
    };
    // Radius names stand for bare numbers: "@buttonRadiuspx" becomes "8px". The Type names and
    // @detailSize expand to whole declarations, such as "font-size: 15px; font-weight: 600;", so
    // no semicolon follows them. Border plus padding is kept constant: a field has 1 + 8 px above
    // its text, and 2 + 7 with focus, so the text does not jump; a secondary button's 1 + 9
    // matches the primary's 10. The disabled primary button's rgba(30, 58, 138, 128) is
    // tone::brand at half opacity, written out, so it does not follow @primary.
    QString sheet = QStringLiteral(R"(
#appBar { background-color: @primary; min-height: 56px; max-height: 56px; }
#appBar QLabel#appBarTitle { color: @onPrimary; font-size: 18px; font-weight: 600; }
#appBar QToolButton { color: @onPrimary; background: transparent; border: none; padding: 6px;
    border-radius: 4px; font-weight: 600; }
#appBar QToolButton:hover { background-color: rgba(255, 255, 255, 40); }
#appBar QPushButton { color: @onPrimary; background: transparent;
    border: 1px solid rgba(255,255,255,120); border-radius: 4px; padding: 4px 12px;
    font-weight: 600; }
QPushButton[primary="true"] { background-color: @primary; color: @onPrimary; border: none;
    border-radius: @buttonRadiuspx; padding: 10px 24px; @buttonType }
QPushButton[primary="true"]:hover { background-color: @primaryHover; }
QPushButton[primary="true"]:disabled { background-color: rgba(30, 58, 138, 128); }
QPushButton[secondary="true"] { background-color: transparent; color: @primary;
    border: 1px solid @primary; border-radius: @buttonRadiuspx; padding: 9px 23px; @buttonType }
QPushButton[secondary="true"]:disabled { color: @faint; border-color: @faint; }
QLabel[heading="true"] { color: @primary; @titleType }
QLineEdit { border: 1px solid @fieldLine; border-radius: @buttonRadiuspx; padding: 8px 10px;
    background: white; selection-background-color: @primary; }
QLineEdit:focus { border: 2px solid @primary; padding: 7px 9px; }
QFrame[role="card"], QPushButton[role="card"] { background: white; border: 1px solid @line;
    border-radius: @cardRadiuspx; }
QFrame[role="tile"] { background: white; border: 1px solid @tileLine;
    border-radius: @tileRadiuspx; }
QFrame[role="panel"] { background: white; border: 1px solid @line; border-radius: @panelRadiuspx; }
QFrame[role="largePanel"] { background: white; border: 1px solid @line;
    border-radius: @sheetRadiuspx; }
QFrame[role="dashboardCard"] { background: white; border: 1px solid @lineDashboard;
    border-radius: @panelRadiuspx; }
QFrame[role="offlineBanner"] { background: @offlineWash; border: 1px solid @offlineLine;
    border-radius: @bandRadiuspx; }
QPushButton[role="chip"] { border: 1px solid @primary; border-radius: @chipRadiuspx;
    padding: 4px 12px; background: white; }
QPushButton[role="chip"]:checked { background: @primary; color: white; }
QLabel[role="sectionTitle"] { @headingType color: @sectionInk; margin-top: 8px; }
QLabel[role="mutedText"] { color: @muted; }
QLabel[role="subtleText"] { color: @subtle; }
QFrame[role="dashboardBand"] { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,
    stop:0 @action, stop:1 @actionGlow); }
QFrame[role="dashboardBand"] QToolButton { border: none; padding: 6px;
    border-radius: @smallRadiuspx; }
QFrame[role="dashboardBand"] QToolButton:hover, QFrame[role="dashboardBand"] QToolButton:focus {
    background: rgba(255,255,255,40); }
QFrame[role="dashboardBand"] QLabel[part="title"] { color: white; @headerTitleType
    background: transparent; }
QFrame[role="dashboardBand"] QLabel[part="subtitle"] { color: rgba(255,255,255,220); @detailSize
    background: transparent; }
QFrame[role="dashboardHeader"] QLabel[part="title"] { @totalType color: @ink; }
QFrame[role="dashboardHeader"] QLabel[part="subtitle"] { color: @muted; }
QFrame[role="dashboardHeader"] QToolButton[part="menu"] { background: white; border: 1px solid @line;
    border-radius: @cardRadiuspx; }
)");
    // Longer names first, so "@primary" does not eat the start of "@primaryHover".
    for (const auto &[name, value] : values)
        sheet.replace(name, value);
    // The replacement is plain text: if "@line" ran before "@lineDashboard", the latter would end
    // up as "#e5e7ebDashboard". A name with no entry in the list stays in the sheet as written.
    t.styleSheet = sheet;
    return t;
}

} // namespace

const AppTheme &AppThemes::lightTheme()
{
    // A local static is initialised once, even if two threads make the first call together, and
    // the returned reference stays valid until the program exits. Qt fonts need the application
    // object, so the first call belongs after QApplication is constructed.
    static const AppTheme theme = buildLightTheme();
    return theme;
}

void AppThemes::applyLightTheme(QApplication &app)
{
    const AppTheme &t = lightTheme();
    QApplication::setFont(t.font);
    QApplication::setPalette(t.palette);
    // Where a sheet rule sets a colour or a font, it wins over the palette and font set above;
    // those two reach what the rules leave open.
    app.setStyleSheet(t.styleSheet);
}

} // namespace korvane
