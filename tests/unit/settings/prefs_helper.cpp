// Loads and saves the preferences argv[1] times, storing argv[2] as the hotkey, the way repeated
// program starts do, through the program's own system services. Uses the config folder it
// inherits from the calling test.
#include "platform/cSystemServices.h"
#include "settings/cSnipvaultPrefs.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        return 2;
    }
    const std::unique_ptr<snipvault::TSystemServices> services = snipvault::CreateSystemServices();
    snipvault::SetSystemServices(services.get());
    const int rounds = QString::fromLocal8Bit(argv[1]).toInt();
    const QString hotKey = QString::fromLocal8Bit(argv[2]);
    for (int i = 0; i < rounds; ++i) {
        snipvault::TSnipvaultPrefs prefs;
        prefs.SetHotKey(hotKey);
    }
    return 0;
}
