// The card view's model, the text cutting of the card painter, and the button look of the main
// window's icon buttons.

#include "browser/cCardPainter.h"
#include "browser/cCardView.h"
#include "browser/cCardViewDataSource.h"
#include "browser/cMyPainter.h"
#include "catalogue/cClip.h"

#include <QAbstractItemModelTester>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace snipvault::test {
namespace {

    QImage Square(const QColor& pColour)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(pColour);
        return image;
    }

    // A view with the card template's six items, in an order other than their tags, and the
    // two glyphs; and the clips it shows.
    class CardModel : public ::testing::Test {
    protected:
        void SetUp() override
        {
            const int tags[] = { 0, 2, 4, 1, 3, 5 };
            for (const int tag : tags) {
                TCardItem item;
                item.mName = QStringLiteral("item %1").arg(tag);
                item.mTag = tag;
                item.mWidth = 40;
                mView.AddItem(item);
            }
            mView.Images().Add(Square(QColor(255, 0, 0, 128))); // clipboard glyph
            mView.Images().Add(Square(QColor(0, 0, 255))); // cloud glyph
            for (int i = 0; i < 12; ++i) {
                auto clip = std::make_unique<TClip>(i % 3 == 0 ? ctLocal : ctCloud);
                clip->SetClipContents(QStringLiteral("text %1").arg(i));
                if (i % 2 == 0) {
                    clip->SetClipName(QStringLiteral("name %1").arg(i));
                }
                clip->SetClipKey(QStringLiteral("key%1").arg(i));
                clip->SetPasteCounter(i * 10);
                mClips.push_back(std::move(clip));
                mList.push_back(mClips.back().get());
            }
            mProject.SetProjectName(QStringLiteral("Website"));
            mClips[1]->SetProject(&mProject);
        }

        // The value of the item with pTag on card pRecord.
        QVariant Value(const TcxCardViewDataSource& pSource, int pRecord, int pTag)
        {
            for (size_t i = 0; i < mView.Items().size(); ++i) {
                if ((mView.Items()[i]->mTag & 0x7F) == pTag) {
                    return pSource.data(
                        pSource.index(pRecord), TcxCardViewDataSource::ItemRole(int(i)));
                }
            }
            return {};
        }

        TMycxGridLayoutView mView;
        TProject mProject;
        std::vector<std::unique_ptr<TClip>> mClips;
        TClipRefs mList;
    };

    TEST_F(CardModel, PassesTheModelTesterThroughResets)
    {
        TClipRefs list;
        TcxCardViewDataSource source(&mView, &list, nullptr);
        QAbstractItemModelTester tester(
            &source, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (const size_t count : { 12u, 0u, 5u, 1u }) {
            source.BeginChange();
            list.assign(mList.begin(), mList.begin() + static_cast<long>(count));
            source.EndChange();
            EXPECT_EQ(source.rowCount(), static_cast<int>(count));
            list.resize(count / 2);
            source.Reload();
            EXPECT_EQ(source.rowCount(), static_cast<int>(count / 2));
        }
        TcxCardViewDataSource none(&mView, nullptr, nullptr);
        EXPECT_EQ(none.rowCount(), 0);
        EXPECT_EQ(none.GetClip(0), nullptr);
    }

    TEST_F(CardModel, GivesEachItemItsValueByTag)
    {
        TcxCardViewDataSource source(&mView, &mList, nullptr);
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
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mRecord << " tag " << c.mTag);
            EXPECT_EQ(Value(source, c.mRecord, c.mTag), c.mValue);
        }
        // The shortcut follows the card's position, not the clip.
        TClipRefs shifted(mList.begin() + 3, mList.end());
        TcxCardViewDataSource later(&mView, &shifted, nullptr);
        EXPECT_EQ(Value(later, 0, 1), QStringLiteral("Ctrl+1"));
        EXPECT_EQ(Value(later, 0, 2), QStringLiteral("text 3"));
        // Only the low seven bits of a tag count; unknown tags give empty text; missing records
        // and items give nothing.
        EXPECT_EQ(source.ItemValue(0, 99), QVariant());
        EXPECT_EQ(source.ItemValue(-1, 0), QVariant());
        EXPECT_EQ(source.ItemValue(12, 1), QVariant());
        TCardItem high;
        high.mTag = 128 + 2;
        TCardItem odd;
        odd.mTag = 9;
        mView.AddItem(high);
        mView.AddItem(odd);
        EXPECT_EQ(source.ItemValue(0, 6), QStringLiteral("name 0"));
        EXPECT_EQ(source.ItemValue(0, 7), QString());
    }

    TEST_F(CardModel, GlyphsAreConvertedOncePerSourceWithTheirAlpha)
    {
        TcxCardViewDataSource source(&mView, &mList, nullptr);
        const QByteArray local = Value(source, 0, 0).toByteArray();
        const QByteArray cloud = Value(source, 1, 0).toByteArray();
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
        TcxCardViewDataSource noGlyphs(&bare, &mList, nullptr);
        EXPECT_TRUE(noGlyphs.GetClipTypeImage(ctLocal).isEmpty());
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
