// Every field a person types into holds at most its maximum: a paste of several megabytes
// and an input method's commit of as many keep the start that fits and say so where the
// field takes free text. How long each takes is timed in bench/fields.
#include "platform/ui/EditMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/app/FormStage.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <variant>

namespace {

using editablefields::Entry;
using editablefields::Field;

using FieldLimitsTest = formstage::FormStageTest;

// A digit run: it passes every keyboard type's filter, so only the maximum cuts it.
const QString& hugeText()
{
    static const QString text = QString("0123456789").repeated(500'000);  // 5,000,000 characters
    return text;
}

}  // namespace

TEST_F(FieldLimitsTest, EveryFieldKeepsAtMostItsMaximumOfAHugeText)
{
    const std::vector<Field> fields = editablefields::allFields();
    struct Way {
        const char* name;
        std::function<void(QWidget*)> enter;
    };
    ui::Pasteboard::generalPasteboard().setString(hugeText());
    const Way ways[] = {
        {"a paste", [](QWidget* editor) { QTest::keySequence(editor, QKeySequence::Paste); }},
        {"an input method's commit",
         [](QWidget* editor) {
             QInputMethodEvent commit;
             commit.setCommitString(hugeText());
             QApplication::sendEvent(editor, &commit);
         }},
    };
    for (const Field& f : fields) {
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(f.name) + ", " + w.name);
            const Entry entry = f.open(*this);
            ASSERT_TRUE(formstage::isOpen(entry));
            std::visit([](auto* e) { e->setText(QString()); }, entry);
            ui::ProgressHUD::reset();
            w.enter(formstage::editorOf(entry));
            EXPECT_EQ(formstage::textOf(entry), hugeText().left(f.most));
            EXPECT_EQ(ui::ProgressHUD::lastText(), f.notice);
        }
    }
}
