#pragma once
// Window tests keep to settings of their own: QSettings points at a fresh
// directory while one of these lives, so a test starts from no settings and
// never touches the user's.
#include <QSettings>

#include "support/temp_dir.h"

namespace rdc::test {

class SettingsInTempDir {
public:
    SettingsInTempDir() {
        // On Windows the native format is the registry, which has no path.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(f, QSettings::UserScope, QString::fromStdString(dir_.path()));
        QSettings().clear();
    }
    ~SettingsInTempDir() { QSettings().clear(); }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

}  // namespace rdc::test
