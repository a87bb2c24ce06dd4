// The card view's data source over the catalogue model, the text cutting of the card painter,
// and the button look of the main window's icon buttons.

#include "browser/cCardPainter.h"
#include "browser/cCardView.h"
#include "browser/cCardViewDataSource.h"
#include "browser/cMyPainter.h"
#include "catalogue/cCatalogueModel.h"

#include <QAbstractItemModelTester>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace snipvault::test {
namespace {

    QImage Square(const QColor& pColour)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(pColour);
        return image;
    }

    // The catalogue model with twelve cards: four local clips, then eight cloud clips; even
    // cards have a name, odd ones show their text; card 1 is in the project "Website". And the
    // view's two glyphs.
    class CardModel : public ::testing::Test {
    protected:
        void SetUp() override
        {
            mView.Images().Add(Square(QColor(255, 0, 0, 128))); // clipboard glyph
            mView.Images().Add(Square(QColor(0, 0, 255))); // cloud glyph
            QStringList clips;
            for (int i = 0; i < 8; ++i) {
                clips << QStringLiteral(R"({"id":%1,"project_id":7,"team_id":1})").arg(100 + i);
            }
            int32_t delay = 3600;
            int32_t timeStamp = 0;
            mModel.ReplaceServerCatalogue(QStringLiteral(R"({"teams":[{"id":1,"name":"T"}],
                "projects":[{"id":7,"name":"Website","team_id":1}],"clips":[%1]})")
                                              .arg(clips.join(u',')),
                delay, timeStamp);
            for (int i = 0; i < 4; ++i) {
                mModel.AddLocalClip(QString());
            }
            for (int i = 0; i < 12; ++i) {
                TClip& clip = *mModel.Clips()[static_cast<size_t>(i)];
                clip.SetClipContents(QStringLiteral("text %1").arg(i));
                clip.SetClipName(i % 2 == 0 ? QStringLiteral("name %1").arg(i) : QString());
                clip.SetClipKey(QStringLiteral("key%1").arg(i));
                clip.SetPasteCounter(i * 10);
                clip.SetProject(i == 1 ? mModel.Projects()[0].get() : nullptr);
            }
            ShowAll();
        }

        void ShowAll() { mModel.Filter(QString(), 0, nullptr, nullptr); }

        // The value the item with pTag shows on card pRecord, as the card painter asks for it.
        static QVariant Value(const TcxCardViewDataSource& pSource, int pRecord, int pTag)
        {
            return pSource.data(pSource.index(pRecord, 0), TcxCardViewDataSource::TagRole(pTag));
        }

        TMycxGridLayoutView mView;
        TCatalogueModel mModel;
    };

    TEST_F(CardModel, PassesTheModelTesterAsTheRowsChange)
    {
        TcxCardViewDataSource source(&mModel, &mView.Images(), nullptr);
        QAbstractItemModelTester tester(
            &source, QAbstractItemModelTester::FailureReportingMode::Fatal);
        const struct {
            const char* mSearch;
            int mRows;
        } searches[] = { { "NAME", 6 }, { "text 1", 2 }, { "", 12 }, { "nothing", 0 }, { "", 12 } };
        for (const auto& s : searches) {
            SCOPED_TRACE(s.mSearch);
            mModel.Filter(FoldAscii(QString::fromUtf8(s.mSearch)), 0, nullptr, nullptr);
            EXPECT_EQ(source.rowCount(), s.mRows);
        }
        mModel.RecordCopiedText(QStringLiteral("text 5"));
        ShowAll();
        EXPECT_EQ(source.GetClip(0)->ClipContents(), QStringLiteral("text 5"));
        EXPECT_TRUE(mModel.ForgetClip(TCatalogueModel::HandleOf(source.GetClip(1))));
        EXPECT_EQ(source.rowCount(), 11);
        TcxCardViewDataSource none(nullptr, nullptr, nullptr);
        EXPECT_EQ(none.rowCount(), 0);
        EXPECT_EQ(none.GetClip(0), nullptr);
    }

    TEST_F(CardModel, GivesEachItemItsValueByTag)
    {
        TcxCardViewDataSource source(&mModel, &mView.Images(), nullptr);
        const struct {
            int mRecord;
            int mTag;
            QVariant mValue;
        } cases[] = {
            { 0, 1, QStringLiteral("Ctrl+1") },
            { 8, 1, QStringLiteral("Ctrl+9") },
            { 9, 1, QVariant() }, // from the tenth card on, no shortcut
            { 11, 1, QVariant() },
            { 0, 2, QStringLiteral("name 0") },
            { 1, 2, QStringLiteral("text 1") }, // no name: its text
            { 1, 3, QStringLiteral("Website") },
            { 2, 3, QString() }, // no project
            { 3, 4, QStringLiteral("30") },
            { 3, 5, QStringLiteral("key3") },
            { 0, 128 + 2, QStringLiteral("name 0") }, // only the low seven bits of a tag count
            { 0, 9, QString() }, // an unknown tag: empty text
            { -1, 2, QVariant() }, // no such card: nothing
            { 12, 1, QVariant() },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mRecord << " tag " << c.mTag);
            EXPECT_EQ(source.ItemValue(c.mRecord, c.mTag), c.mValue);
            if (c.mRecord >= 0 && c.mRecord < 12) {
                EXPECT_EQ(Value(source, c.mRecord, c.mTag), c.mValue);
            }
        }
        // The shortcut follows the card's position, not the clip.
        mModel.Filter(FoldAscii(QStringLiteral("text 3")), 0, nullptr, nullptr);
        EXPECT_EQ(Value(source, 0, 1), QStringLiteral("Ctrl+1"));
        EXPECT_EQ(Value(source, 0, 2), QStringLiteral("text 3"));
    }

    TEST_F(CardModel, GlyphsAreConvertedOncePerSourceWithTheirAlpha)
    {
        TcxCardViewDataSource source(&mModel, &mView.Images(), nullptr);
        const QByteArray local = Value(source, 0, 0).toByteArray();
        const QByteArray cloud = Value(source, 4, 0).toByteArray();
        ASSERT_FALSE(local.isEmpty());
        ASSERT_FALSE(cloud.isEmpty());
        EXPECT_NE(local, cloud);
        // Handed out from the cache: the very same bytes for every card of that kind.
        EXPECT_EQ(Value(source, 3, 0).toByteArray().constData(), local.constData());
        EXPECT_EQ(source.GetClipTypeImage(ctCloud).constData(), cloud.constData());
        const QImage decoded = QImage::fromData(local);
        ASSERT_EQ(decoded.size(), QSize(16, 16));
        EXPECT_EQ(decoded.pixelColor(5, 5), QColor(255, 0, 0, 128));

        // Nothing to convert leaves the target alone.
        QByteArray target("kept");
        GetImageBytes(2, &mView.Images(), target);
        GetImageBytes(-1, &mView.Images(), target);
        GetImageBytes(0, nullptr, target);
        EXPECT_EQ(target, QByteArray("kept"));
        TMycxGridLayoutView bare;
        TcxCardViewDataSource noGlyphs(&mModel, &bare.Images(), nullptr);
        EXPECT_TRUE(noGlyphs.GetClipTypeImage(ctLocal).isEmpty());
        TcxCardViewDataSource noList(&mModel, nullptr, nullptr);
        EXPECT_TRUE(Value(noList, 0, 0).toByteArray().isEmpty());
    }

    TEST(CardPainter, TitleIsCutToItsLinesWithAnEllipsis)
    {
        QFont font;
        font.setPixelSize(13);
        const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("wordy wordy")) + 2;
        const QString text = QStringLiteral("wordy ").repeated(12).trimmed();
        const QStringList lines = ElidedLines(text, font, width, 2);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("wordy wordy"));
        EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[1]), width);
        // A short text keeps its one line; line breaks in it do not start new lines.
        EXPECT_EQ(ElidedLines(QStringLiteral("a\nb"), font, width, 2),
            QStringList({ QStringLiteral("a b") }));
        EXPECT_TRUE(ElidedLines(QString(), font, width, 2).isEmpty());
    }

    TEST(ButtonLook, MyPainterFramesOnePixelOrTwoWithTheFocus)
    {
        // Registered when the application started.
        const TButtonLook* look = FindButtonLook(QStringLiteral("MyPainter"));
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(FindButtonLook(QStringLiteral("Other")), nullptr);
        const QColor frame(0x38, 0x38, 0x36);
        for (const TButtonState state : { TButtonState::bsDefault, TButtonState::bsNormal,
                 TButtonState::bsHot, TButtonState::bsPressed, TButtonState::bsDisabled }) {
            SCOPED_TRACE(static_cast<int>(state));
            EXPECT_EQ(look->ButtonColour(state), frame);
            QImage image(10, 10, QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                QPainter canvas(&image);
                look->DrawButtonBorder(canvas, image.rect(), state);
            }
            EXPECT_EQ(image.pixelColor(0, 5), frame);
            EXPECT_EQ(image.pixelColor(9, 9), frame);
            EXPECT_EQ(image.pixelColor(5, 0), frame);
            const bool twoPixels = state == TButtonState::bsDefault;
            EXPECT_EQ(image.pixelColor(1, 5) == frame, twoPixels);
            EXPECT_EQ(image.pixelColor(8, 8) == frame, twoPixels);
            EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
        }
    }

} // namespace
} // namespace snipvault::test
