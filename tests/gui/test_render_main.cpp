// Renders the main window with a few clips into the build folder, so that its look can be
// checked by eye: build/<folder>/tests/gui/mainwindow.png.

#include "gui_support.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

namespace snipvault::test {
namespace {

    using Render = TMainWindowTest;

    TEST_F(Render, MainWindowWithAFewClips)
    {
        StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
        ServeCatalogue(CatalogueDocument(
            { { 1, QStringLiteral("Greeting for new customers") },
                { 2, QStringLiteral("Refund policy") }, { 3, QStringLiteral("Office address") } },
            5));
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        ASSERT_TRUE(WaitForRefreshEnd(form));
        probe.AddLocalClip(QStringLiteral("git log --oneline --graph"));
        form.ShowForm();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.ShowStatus(QStringLiteral("Clips retrieved"));
        QTest::qWait(50);

        EXPECT_EQ(form.size(), QSize(964, 536));
        const QImage image = form.grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QStringLiteral(SNIPVAULT_RENDER_FILE)));
        // The bars carry their colours: top bar 56,56,54, bottom bar 56,56,56, paste button orange.
        EXPECT_EQ(image.pixelColor(2, 2), QColor(56, 56, 54));
        EXPECT_EQ(image.pixelColor(2, image.height() - 2), QColor(56, 56, 56));
    }

} // namespace
} // namespace snipvault::test
