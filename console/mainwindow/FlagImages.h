#pragma once
// cxImageList5, the host list's images: 0 to 240 the country flags in the order
// of the country table, 242 the check-type picture, 243 the unknown country.
// Flags come from the famfamfam-flag-png pictures where installed, a neutral
// picture otherwise. Pictures are made on first use and kept.
#include <QIcon>
#include <QString>
#include <vector>

class FlagImages {
public:
    static constexpr const char* kFlagFolder = "/usr/share/flags/countries/16x11";

    explicit FlagImages(QString flagFolder = QString::fromLatin1(kFlagFolder));

    const QIcon& Icon(int index);
    int Count() const { return static_cast<int>(m_icons.size()); }

private:
    QIcon Make(int index) const;

    QString m_flagFolder;
    std::vector<QIcon> m_icons;
    std::vector<bool> m_made;
};
