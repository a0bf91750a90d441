#pragma once
// TForm4: the host editor. Holds one host's values and its check types, keeps
// its own display consistent (the page shown, the icons of the enabled check
// types) and never touches the store: the add and edit commands fill it, show
// it and read Values() when it closes with OK.
#include <QDialog>
#include <QIcon>
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "console/hosteditor/HostCheckTable.h"
#include "console/hosteditor/HostEditorValues.h"
#include "store/TJobsInfo.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    // The category items keep the index of their image in cxImageList1 here.
    static constexpr int kImageIndexRole = Qt::UserRole + 1;
    static constexpr int kImageEnabled = 0;
    static constexpr int kImageNotEnabled = 1;

    explicit TForm4(QWidget* owner);

    // An edit's filling from the host's stored rows: the host-wide values of the
    // last row, and for every row of a known check type its enable box, icon and
    // values. Rows of other types ("File Size") load nothing.
    void LoadRows(const std::vector<TJobsInfo>& rows);
    HostEditorValues Values() const;
    void SetNameEditable(bool editable);
    // Called on OK once the editor's own checks have passed; a non-empty answer
    // is shown as an information box and the dialog stays open with everything
    // typed. A store error thrown by the check is shown the same way.
    void SetAcceptCheck(std::function<QString(const HostEditorValues&)> check);

    // OK from the button, Enter or the caller: refused values keep the dialog open.
    void accept() override;

    void dxBarLargeButton20Click();
    void dxBarLargeButton21Click();
    void dxBarLargeButton22Click();
    void CategoryButtons1Click(QTreeWidgetItem* item);
    void CheckBoxClick(int kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct CheckControls {
        QWidget* Page = nullptr;
        QCheckBox* EnableBox = nullptr;
        QSpinBox* Value = nullptr;
        QLineEdit* Text = nullptr;  // Free Disk Space and Folder Size only
        QTreeWidgetItem* Item = nullptr;
    };

    QFrame* BuildRibbon();
    QWidget* BuildHostSettingsPage();
    QWidget* BuildChecksPage();
    QWidget* BuildNotActiveHostPage();
    QWidget* BuildCheckSettingsPage(int kind);
    QFrame* BuildBottomBar();
    // FormKeyPress: Enter closes with OK, Esc with Cancel, on the form, its two
    // buttons and the host-wide controls.
    void WatchKeys(QWidget* control);
    void SetItemImage(int kind, int image);
    // Brings the page that holds the named control to the front and puts the
    // cursor in it: where a refused value is to be mended.
    void ShowControl(const QString& name);
    // A page chosen by Ctrl+Tab, Ctrl+PgDn and the like, with the focus on its first control.
    void ShowPageByKey(int page);
    void sFilenameEdit1Browse();

    std::array<QIcon, 2> m_cxImageList1;
    QStackedWidget* m_cxPageControl2 = nullptr;
    std::array<QToolButton*, 3> m_pageButtons{};
    QCheckBox* m_cxCheckBox1 = nullptr;
    QLineEdit* m_Host = nullptr;
    QLineEdit* m_Ip = nullptr;
    QSpinBox* m_cxSpinEdit1 = nullptr;
    QCheckBox* m_cxCheckBox2 = nullptr;
    QLineEdit* m_cxTextEdit1 = nullptr;
    QCheckBox* m_cxCheckBox3 = nullptr;
    QLineEdit* m_sFilenameEdit1 = nullptr;
    QCheckBox* m_cxCheckBox4 = nullptr;
    QComboBox* m_cxComboBox1 = nullptr;
    QTreeWidget* m_CategoryButtons1 = nullptr;
    QStackedWidget* m_cxPageControl1 = nullptr;
    std::array<CheckControls, kHostCheckKindCount> m_checks{};
    QPushButton* m_cxButton1 = nullptr;
    QPushButton* m_cxButton2 = nullptr;
    std::function<QString(const HostEditorValues&)> m_acceptCheck;
};
