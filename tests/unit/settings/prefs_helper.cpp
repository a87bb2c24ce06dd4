// Loads and saves the preferences argv[1] times, storing argv[2] as the hotkey, the way repeated
// program starts do. Uses the config folder it inherits from the calling test.
#include "settings/cSnipvaultPrefs.h"

#include <QCoreApplication>
#include <QString>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        return 2;
    }
    const int rounds = QString::fromLocal8Bit(argv[1]).toInt();
    const QString hotKey = QString::fromLocal8Bit(argv[2]);
    for (int i = 0; i < rounds; ++i) {
        snipvault::TSnipvaultPrefs prefs;
        prefs.SetHotKey(hotKey);
    }
    return 0;
}
