#pragma once
// The settings dialog's commands on the single Options row: read it into the
// console's options record and write the whole record back with one UPDATE.
// Plain store code, no widgets; every call opens and closes the options database.
#include <string>

#include "store/TOptionInfo.h"

class OptionsStore {
public:
    explicit OptionsStore(std::string optionsDatabase) : m_file(std::move(optionsDatabase)) {}

    // "SELECT * FROM 'Options';" into `options`. Throws StoreError.
    void Load(TOptionInfo& options) const;

    // Overwrites the row with every field of `options`. Throws StoreError, also
    // when the table holds no row, since then nothing would be kept.
    void Save(const TOptionInfo& options) const;

    // The UPDATE of all 22 columns; text values are stored exactly as given.
    static std::string UpdateSql(const TOptionInfo& options);

private:
    std::string m_file;
};
