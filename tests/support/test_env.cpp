#include "support/test_env.h"

#include "platform/fake/cFakeSystemServices.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace snipvault::test {

namespace {
    QString gHome;
}

void IsolateHome()
{
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")
        + "/snipvault-test-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary home");
    }
    gHome = QString::fromStdString(tmpl);
    const auto set = [](const char* name, const QString& sub) {
        const QString path = sub.isEmpty() ? gHome : gHome + u'/' + sub;
        QDir().mkpath(path);
        setenv(name, QFile::encodeName(path).constData(), 1);
    };
    set("HOME", QString());
    set("XDG_CONFIG_HOME", QStringLiteral(".config"));
    set("XDG_CACHE_HOME", QStringLiteral(".cache"));
    set("XDG_DATA_HOME", QStringLiteral(".local/share"));
    unsetenv("SNIPVAULT_SERVICE_URL");
    unsetenv("SNIPVAULT_WEBSITE_URL");
}

QString TestHome() { return gHome; }

int TestTimeScale()
{
    static const int scale = std::max(1, qEnvironmentVariableIntValue("SNIPVAULT_TEST_TIME_SCALE"));
    return scale;
}

TFakeSystemServices& UseFakeSystemServices()
{
    static TFakeSystemServices services;
    SetSystemServices(&services);
    return services;
}

} // namespace snipvault::test
