// Renders the main window with twelve cards into the build folder, so that the card look can be
// checked by eye: build/<folder>/tests/gui/cards.png.

#include "browser_support.h"

#include <QImage>
#include <QPixmap>

namespace snipvault::test {
namespace {

    using Render = TBrowserTest;

    // Builds a catalogue of eight clips, adds four more texts and selects one card with its
    // details shown. It saves a picture of the whole window, then checks sampled pixels against
    // the card background, selection and badge colours.
    TEST_F(Render, TwelveCards)
    {
        TCatalogue catalogue;
        catalogue.Team(1, QStringLiteral("Support"))
            .Team(2, QStringLiteral("Sales"))
            .Project(10, QStringLiteral("Customer replies"), 1)
            .Project(20, QStringLiteral("Offers"), 2);
        const char* titles[] = {
            "Greeting for new customers",
            "Refund policy with every exception the finance team asked us to spell out, one by "
            "one, so that nobody has to ask again",
            "Office address",
            "Shipping delays over the holidays and what we can offer in return",
            "Signature",
            "Price list 2024",
            "Thanks for your order",
            "Meeting follow-up",
        };
        // Ids 200 to 207. The clips with i % 3 == 2 (i = 2 and 5) go to project 20 of team 2, and
        // the rest go to project 10 of team 1. The last argument is i * 37 % 400; for example, it
        // is 185 for i = 5.
        for (int i = 0; i < 8; ++i) {
            catalogue.Clip(200 + i, QString::fromUtf8(titles[i]), i % 3 == 2 ? 20 : 10,
                i % 3 == 2 ? 2 : 1, i * 37 % 400);
        }
        // The content of clip 201, the one with the long title, is served as plain text.
        mService->Reply("GET", "/api/v1/clips/201/getcontent",
            TFakeReply { 200,
                "Refunds are made within 14 days of the return arriving.\n\nExceptions:\n"
                "- gift cards\n- custom orders",
                "text/plain" });
        TfmMain& form = OpenWith(catalogue.Document(),
            { "ssh deploy@build-01.example.com 'systemctl restart paster'", "Kind regards,\r\nAnn",
                "git log --oneline --graph --decorate --all --since=2.weeks", "42" });
        TfmMainProbe probe(form);
        // Eight catalogue clips and the four texts passed to OpenWith give the twelve records.
        ASSERT_EQ(probe.CardView()->RecordCount(), 12);
        form.SelectClipIndex(5);
        form.ShowClipDetails();
        form.ShowStatus(QStringLiteral("Clips retrieved"));
        QTest::qWait(50);

        const QImage image = form.grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QStringLiteral(SNIPVAULT_RENDER_FILE)));

        // Backgrounds by position (first card white), the selected card in the highlight colour,
        // the badge grey: sampled just inside the title and counter items.
        const TMycxGridLayoutView* view = probe.CardView();
        // The image covers the whole form, while card bounds are in viewport coordinates, so the
        // viewport's origin within the form is added to every sample.
        const QPoint origin = view->viewport()->mapTo(&form, QPoint(0, 0));
        const auto sample = [&](int pRecord, int pX, int pY) {
            const QRect card = view->LaidOutCardBounds(pRecord);
            return image.pixelColor(origin + card.topLeft() + QPoint(pX, pY));
        };
        const int right = view->viewport()->width();
        // Record 0 is white and record 1 has the odd style, so the background alternates by
        // position. Record 5 is selected, so it shows the selection colour instead.
        EXPECT_EQ(sample(0, right - 60, 1), QColor(Qt::white));
        EXPECT_EQ(sample(1, right - 60, 1), probe.Styles().cxStyleOdd.mColour);
        EXPECT_EQ(sample(5, right - 60, 1), probe.Styles().cxStyleCardSelection.mColour);
        EXPECT_EQ(sample(5, right - 45 + 1, 1), probe.Styles().cxStyleCardSelection.mColour);
        // Inside the counter item: at y 1 the selected card's own colour still shows, while at y 6
        // the grey badge shows on both the selected card and the unselected card 4.
        EXPECT_EQ(sample(5, right - 45 + 1, 6), QColor(0x6D, 0x6D, 0x6D));
        EXPECT_EQ(sample(4, right - 45 + 1, 6), QColor(0x6D, 0x6D, 0x6D));
        // Three pixels from the right edge, card 4 shows its own white background again, beyond
        // the badge.
        EXPECT_EQ(sample(4, right - 3, 6), QColor(Qt::white));
    }

} // namespace
} // namespace snipvault::test
