#include "console/settings/SettingsOpener.h"

#include <memory>

bool OpenSettingsDialog(QWidget* owner, TOptionInfo& options, const std::string& optionsDatabase,
                        std::optional<SettingsPage> page, QPointer<TForm3>* openDialog) {
    auto dialog = std::make_unique<TForm3>(options, optionsDatabase, owner);
    QPointer<TForm3> guard(dialog.get());
    if (page) dialog->SelectPage(*page);
    dialog->LoadOptions();
    if (openDialog != nullptr) *openDialog = dialog.get();
    const int result = dialog->exec();
    // The owner may have gone while the dialog ran (it then took the dialog along).
    if (guard.isNull()) {
        (void)dialog.release();
        return false;
    }
    if (openDialog != nullptr) *openDialog = nullptr;
    return result == QDialog::Accepted && dialog->Save();
}
