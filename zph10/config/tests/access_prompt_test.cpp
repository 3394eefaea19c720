// The access prompt with scripted keys: a wrong code is refused and asked
// again, 0 opens with limited rights, the factory code with full rights, Esc
// cancels; the code is not echoed.
#include <gtest/gtest.h>

#include "zph10/config/setup_menu.h"
#include "zph10/screen/tests/menu_test_fixture.h"
#include "zph10/setup/machine_params.h"

namespace {

// Sets the shared state to a known start: P42 at 0, which selects the factory code, and no full
// access. A hook run at each key wait notes whether the visible input was hidden.
struct AccessPrompt : MenuFixture {
    void SetUp() override {
        MenuFixture::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        machine_info->p[42] = 0;
        config_full_access = 0;
        on_key_wait = [this] {
            if (MessageForm && MessageForm->input->visible() && MessageForm->input->password())
                saw_hidden_input = true;
        };
    }
    void TearDown() override {
        config_full_access = 0;
        MenuFixture::TearDown();
    }
    bool saw_hidden_input = false;
};

TEST_F(AccessPrompt, AWrongCodeIsAskedAgainAndTheFactoryCodeGivesFullAccess) {
    type("123");
    keys({Q_ENTER});
    // The 8 ends the refusal message and also becomes the first digit of the new entry.
    type("806");
    keys({Q_ENTER});
    // Starting at -1 shows that the call really wrote a result.
    int ok = -1;
    check_config_access(&ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(config_full_access, 1);
    EXPECT_TRUE(saw_message("@ERR_INCORRECT_PASSWORD") || saw_message("Incorrect"));
    EXPECT_TRUE(saw_hidden_input);
    EXPECT_FALSE(MessageForm->input->password()); // other prompts echo again
}

TEST_F(AccessPrompt, ZeroGivesLimitedAccessAndEscCancels) {
    // Starting with full access proves that entering 0 takes it away.
    config_full_access = 1;
    type("0");
    keys({Q_ENTER});
    int ok = -1;
    check_config_access(&ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(config_full_access, 0);

    keys({Q_ESC});
    check_config_access(&ok);
    EXPECT_EQ(ok, 0);
}

TEST_F(AccessPrompt, ASiteCodeReplacesTheFactoryCode) {
    // The negative value shows that the sign is ignored: 2468 is expected, and 806 becomes a wrong
    // code.
    machine_info->p[42] = -2468.2468;
    type("806");
    keys({Q_ENTER});
    type("2468");
    keys({Q_ENTER});
    int ok = -1;
    check_config_access(&ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(config_full_access, 1);
    EXPECT_TRUE(saw_message("@ERR_INCORRECT_PASSWORD") || saw_message("Incorrect"));
}

} // namespace
