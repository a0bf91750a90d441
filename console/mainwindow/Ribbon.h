#pragma once
// Ribbon: the main window's command bar. A row of tabs; each tab holds groups
// side by side, each group its buttons above a caption. Large buttons show a
// 32-pixel picture above their caption; small ones a 16-pixel picture beside it,
// stacked three to a column. Every tab panel and button carries an objectName.
#include <QIcon>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

class RibbonGroup : public QWidget {
    Q_OBJECT
public:
    RibbonGroup(const QString& caption, QWidget* parent);
    QToolButton* AddLargeButton(const QString& name, const QString& caption, const QString& hint, const QIcon& icon);
    QToolButton* AddSmallButton(const QString& name, const QString& caption, const QString& hint, const QIcon& icon);
    QString Caption() const { return m_caption; }

private:
    QString m_caption;
    QBoxLayout* m_buttons = nullptr;
    QVBoxLayout* m_smallColumn = nullptr;  // the column small buttons go into, or none
    int m_smallInColumn = 0;
};

class Ribbon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 116;

    explicit Ribbon(QWidget* parent);

    // A new tab after the others; its panel carries `name` as objectName.
    QWidget* AddTab(const QString& name, const QString& caption);
    RibbonGroup* AddGroup(QWidget* tab, const QString& caption);

    void SetActiveTab(const QString& name);
    QString ActiveTab() const;  // objectName of the tab shown
    QTabBar* Tabs() const { return m_tabs; }

private:
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_panels = nullptr;
};
