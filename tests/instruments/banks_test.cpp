/*
 * Checks how a program or drum key is resolved to an index when banks are linked by fallbacks. The
 * tests enter indices with the setters and look them up again, where -1 means that nothing was
 * found. Some call bank_fill_defaults in between, which completes bank 0 and kit 0 only. Entries
 * and fallbacks must be in place before that call, since it works from what is already defined.
 */
#include "instruments/banks.h"

#include <gtest/gtest.h>

namespace {

struct Banks : ::testing::Test {
    BankSet juego;
    void SetUp() override { bank_set_init(&juego); }
    void TearDown() override { bank_set_free(&juego); }
};

TEST_F(Banks, FallbackChainAndDefaults) {
    set_instrument(3, &juego, 0, 0);
    set_instrument(7, &juego, 0, 10);
    set_instrument(9, &juego, 5, 20);
    set_drum(0, &juego, 0, 42);
    for (int b = 1; b <= 127; b++) set_inst_fallback(&juego, b, 0);

    EXPECT_EQ(find_instrument(&juego, 5, 20), 9);
    EXPECT_EQ(find_instrument(&juego, 5, 10), 7);   // borrowed from bank 0
    EXPECT_EQ(find_instrument(&juego, 6, 10), 7);   // no table of its own: straight to the fallback
    EXPECT_EQ(find_instrument(&juego, 5, 30), -1);  // missing in bank 0 as well
    ASSERT_TRUE(bank_fill_defaults(&juego));
    // The fill put program 0's index, 3, into the empty program 30 of bank 0, and bank 5 borrows
    // it from there.
    EXPECT_EQ(find_instrument(&juego, 5, 30), 3);
    EXPECT_EQ(find_instrument(&juego, 0, 10), 7);  // defined programs stay
}

TEST_F(Banks, SecondAssignmentWins) {
    set_drum(1, &juego, 0, 42);
    set_drum(2, &juego, 0, 42);
    EXPECT_EQ(find_drum(&juego, 0, 42), 2);
}

TEST_F(Banks, DrumKeyFortyTwoFillsKitZeroOnly) {
    set_instrument(0, &juego, 0, 0);
    set_drum(4, &juego, 0, 42);
    set_drum(5, &juego, 0, 36);
    set_drum(6, &juego, 8, 36);
    ASSERT_TRUE(bank_fill_defaults(&juego));
    EXPECT_EQ(find_drum(&juego, 0, 0), 4);
    EXPECT_EQ(find_drum(&juego, 0, 127), 4);
    EXPECT_EQ(find_drum(&juego, 0, 36), 5);
    // Kit 8 has no fallback and the fill leaves it alone, so the 4 is reached only by the lookup
    // that tries kit 0 last.
    EXPECT_EQ(find_drum(&juego, 8, 40), -1);
    EXPECT_EQ(find_drum_or_kit0(&juego, 8, 40), 4);
    EXPECT_EQ(find_drum_or_kit0(&juego, 8, 36), 6);
}

// The search must stop by itself on a loop: 1 -> 2 -> 1 still finds program 5 in bank 2, but gives
// -1 for program 6.
TEST_F(Banks, CyclesEndWithNothingFound) {
    set_inst_fallback(&juego, 1, 2);
    set_inst_fallback(&juego, 2, 1);
    set_drum_fallback(&juego, 3, 3);
    set_instrument(11, &juego, 2, 5);
    EXPECT_EQ(find_instrument(&juego, 1, 5), 11);
    EXPECT_EQ(find_instrument(&juego, 1, 6), -1);
    EXPECT_EQ(find_drum(&juego, 3, 40), -1);
    // A long chain through every bank still resolves at its end.
    for (int b = 127; b > 0; b--) set_inst_fallback(&juego, b, b - 1);
    set_instrument(12, &juego, 0, 6);
    // This takes 127 steps, so whatever stops the loops above must not cut a chain of that length
    // short.
    EXPECT_EQ(find_instrument(&juego, 127, 6), 12);
}

TEST_F(Banks, DefaultsNeedProgramZeroAndKeyFortyTwo) {
    set_drum(0, &juego, 0, 42);
    EXPECT_FALSE(bank_fill_defaults(&juego));
    EXPECT_EQ(find_drum(&juego, 0, 1), -1);  // nothing was filled
    set_instrument(0, &juego, 1, 0);
    set_inst_fallback(&juego, 0, 1);  // program 0 of bank 0 through its fallback is enough
    EXPECT_TRUE(bank_fill_defaults(&juego));
    EXPECT_EQ(find_instrument(&juego, 0, 99), 0);
}

TEST_F(Banks, ChainThatFindsNothingFallsBackToBankZero) {
    set_instrument(2, &juego, 0, 0);
    set_drum(0, &juego, 0, 42);
    set_inst_fallback(&juego, 9, 10);
    ASSERT_TRUE(bank_fill_defaults(&juego));
    EXPECT_EQ(find_instrument(&juego, 9, 50), -1);
    EXPECT_EQ(find_instrument_or_bank0(&juego, 9, 50), 2);
}

// EXPECT_EXIT runs each statement in a child process, so the set in this process stays as
// initialised.
TEST(BanksDeath, AssertsLimits) {
    BankSet juego;
    bank_set_init(&juego);
    EXPECT_EXIT(set_instrument(MAX_INSTRUM, &juego, 0, 0), ::testing::ExitedWithCode(255),
                "ind_inst < MAX_INSTRUM");
    EXPECT_EXIT(set_drum(0, &juego, 128, 0), ::testing::ExitedWithCode(255), "num_banco < NUM_BANCOS_JUEGO");
    EXPECT_EXIT(set_inst_fallback(&juego, 0, 128), ::testing::ExitedWithCode(255),
                "banco_def < NUM_BANCOS_JUEGO");
    EXPECT_EXIT(find_instrument(nullptr, 0, 0), ::testing::ExitedWithCode(255), "juego");
}

}  // namespace
