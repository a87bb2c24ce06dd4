// The program's message boxes as the user meets them: a question answered with Enter, and the
// look of each kind.

#include "widgets/pGlobalUi.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace snipvault::test {
namespace {

    // Runs pDrive on the box once it is up, then makes sure it is gone.
    void WhenBoxShown(const std::function<void(QMessageBox&)>& pDrive)
    {
        QTimer::singleShot(0, qApp, [pDrive] {
            ASSERT_TRUE(QTest::qWaitFor(
                [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            pDrive(*box);
            if (box->isVisible()) {
                ADD_FAILURE() << "the box was left open";
                box->done(0);
            }
        });
    }

    TEST(MessageBoxes, EnterAnswersYesAndEachKindHasItsLook)
    {
        ASSERT_FALSE(SetMessageBoxHook({})); // real boxes, no stand-in
        const struct {
            const char* mWhat;
            std::function<bool()> mAsk;
            QMessageBox::Icon mIcon;
            bool mEnterAnswer;
        } cases[] = {
            { "question", [] { return AskYesNo(QStringLiteral("Go?")); }, QMessageBox::Question,
                true },
            { "information",
                [] {
                    ShowInfoMessage(QStringLiteral("Done."));
                    return false;
                },
                QMessageBox::NoIcon, false },
            { "error",
                [] {
                    ShowErrorMessage(QStringLiteral("Broken."));
                    return false;
                },
                QMessageBox::Critical, false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mWhat);
            WhenBoxShown([&](QMessageBox& pBox) {
                EXPECT_EQ(pBox.windowTitle(), QStringLiteral("Snipvault"));
                EXPECT_EQ(pBox.icon(), c.mIcon);
                QTest::keyClick(&pBox, Qt::Key_Return);
            });
            EXPECT_EQ(c.mAsk(), c.mEnterAnswer);
        }

        // No is still one key away.
        WhenBoxShown([](QMessageBox& pBox) { QTest::keyClick(&pBox, Qt::Key_Escape); });
        EXPECT_FALSE(AskYesNo(QStringLiteral("Go?")));
    }

} // namespace
} // namespace snipvault::test
