// Memory that runs out inside a handler, at the first allocation of its steps
// or at a later one: the handler reports "Out of memory." through the
// run-time error report, once, and nothing on the way from the failure to the
// report needs memory (the allocations go on failing until the report).

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include "EditorFixture.h"
#include "platform/Failure.h"
#include "platform/ProcessMemory.h"
#include "tests/support/AllocationFault.h"

namespace stervan::testing {
namespace {

enum class Handler { Start, GroupClick, ModelClick, Save, Browse, Close };

struct OutOfMemoryCase {
    const char* name;
    Handler handler;
};

void PrintTo(const OutOfMemoryCase& c, std::ostream* os) { *os << c.name; }

const OutOfMemoryCase kCases[] = {
    {"Start", Handler::Start},           {"GroupClick", Handler::GroupClick},
    {"ModelClick", Handler::ModelClick}, {"Save", Handler::Save},
    {"Browse", Handler::Browse},         {"Close", Handler::Close},
};

class OutOfMemoryTest : public EditorTest, public ::testing::WithParamInterface<OutOfMemoryCase> {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        makeSuiteFile(QStringLiteral("b.cat"));
        // As the program does at its start; this platform's report does not
        // hand it back, but memory is there again once the report is made.
        setMemoryAsideForReport();
        fake.onRunTimeError = [] { AllocationFault::disarm(); };
    }
    void TearDown() override { AllocationFault::disarm(); }

    // The window up to the handler's step, then the handler, with the
    // allocations failing from the `nth` on.
    void runHandlerFailingFrom(long nth) {
        if (GetParam().handler == Handler::Start) {
            form = std::make_unique<Form1>(fake);
            fake.setOwner(form.get());
            AllocationFault::failFrom(nth);
            form->Form_Load();
            AllocationFault::disarm();
            return;
        }
        ASSERT_TRUE(start());
        form->DistrictCB->setCurrentIndex(0);
        if (GetParam().handler != Handler::GroupClick) {
            form->DistrictCB_Click();
            // The model chosen without its handler, which may be the one to fail.
            const QSignalBlocker blocker(form->ModelList);
            form->ModelList->setCurrentRow(0);
        }
        if (GetParam().handler == Handler::Save) form->pathTxt->setText(inSuite("b.cat"));
        if (GetParam().handler == Handler::Browse) {
            fake.dialogAnswers = {DialogAnswer::choose(inSuite("b.cat"))};
        }
        ASSERT_TRUE(fake.runTimeErrors.empty());
        fake.messages.clear();
        AllocationFault::failFrom(nth);
        switch (GetParam().handler) {
            case Handler::Start:
                break;
            case Handler::GroupClick:
                form->DistrictCB_Click();
                break;
            case Handler::ModelClick:
                form->ModelList_Click();
                break;
            case Handler::Save:
                form->SaveCmd_Click();
                break;
            case Handler::Browse:
                form->BrowseCmd_Click();
                break;
            case Handler::Close:
                form->CloseCmd_Click();
                break;
        }
        AllocationFault::disarm();
    }
};

TEST_P(OutOfMemoryTest, IsReportedAsSuchOnceWithoutNeedingMemory) {
    for (const long nth : {1L, 5L, 40L}) {
        SCOPED_TRACE(::testing::Message() << "failing from allocation " << nth);
        fake.runTimeErrors.clear();
        form.reset();
        runHandlerFailingFrom(nth);
        if (HasFatalFailure()) return;
        const long failed = AllocationFault::failures();
        if (nth == 1) {
            EXPECT_GT(failed, 0) << "the handler made no allocation to fail";
        }
        if (failed == 0) {
            // The handler needed fewer allocations than that: it went through.
            EXPECT_TRUE(fake.runTimeErrors.empty());
            continue;
        }
        EXPECT_EQ(fake.runTimeErrors, std::vector<QString>{QStringLiteral("Out of memory.")});
        // Nothing was told as done after the failure.
        for (const ShownMessage& m : fake.messages) {
            EXPECT_NE(m.prompt, QStringLiteral("New model path successfully saved."));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Handlers, OutOfMemoryTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::testing
