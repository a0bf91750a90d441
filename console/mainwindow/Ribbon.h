#pragma once
// Ribbon: the main window's command bar. A row of tabs; each tab holds groups
// side by side, each group its buttons above a caption. Large buttons show a
// 32-pixel picture above their caption; small ones a 16-pixel picture beside it,
// stacked three to a column. Every tab panel and button carries an objectName.
//
// Keys: F10 puts the focus on the tabs (Left and Right choose one, Down or Tab
// go to its buttons); Alt and the first letter of a tab's caption open that tab
// with the focus on its first button. Between buttons Left and Right move, Up
// goes back to the tabs, and Enter or Space presses the button.
#include <QIcon>
#include <QList>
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
    // keyWatcher, when given, sees the key presses of the group's buttons.
    RibbonGroup(const QString& caption, QWidget* parent, QObject* keyWatcher = nullptr);
    QToolButton* AddLargeButton(const QString& name, const QString& caption, const QString& hint, const QIcon& icon);
    QToolButton* AddSmallButton(const QString& name, const QString& caption, const QString& hint, const QIcon& icon);
    QString Caption() const { return m_caption; }

private:
    QString m_caption;
    QObject* m_keyWatcher = nullptr;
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
    // The buttons of the tab shown, in order.
    QList<QToolButton*> ActiveButtons() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenTabByKey(int index);
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_panels = nullptr;
};
