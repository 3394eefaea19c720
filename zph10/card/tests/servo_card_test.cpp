/*
 * Checks how cards are found and numbered, how slot lookups answer bad arguments, how the status
 * blocks are decoded, and what the locks do when a card is dead or offline. Detection tests write
 * a fake PCI tree under the fixture's directory and call servo_detect_cards before they open or
 * query a slot. The others link a simulated card behind the ISA address and poke its memory
 * directly. Time is the virtual clock, so a wait can be measured in exact milliseconds.
 */
#include <fstream>

#include "card_fixture.h"

namespace card_test {
namespace {

// Writes one device directory in the layout of Linux sysfs: vendor and device as hex text, the
// binary configuration header, and the resource list. The directory name carries bus and slot, so
// 0000:04:01.0 is expected as bus 4, slot 1.
void fake_pci_device(const std::filesystem::path& root, const char* name, uint16_t vendor,
                     uint16_t device, uint16_t sub_vendor, uint16_t sub_id, uint32_t bar2) {
    auto d = root / name;
    std::filesystem::create_directories(d);
    std::ofstream(d / "vendor") << "0x" << std::hex << vendor << "\n";
    std::ofstream(d / "device") << "0x" << std::hex << device << "\n";
    // The standard PCI header is 64 bytes, with the subsystem vendor at 0x2C and the subsystem id
    // at 0x2E, low byte first: 0x2950 is stored as 0x50, 0x29.
    std::string config(64, '\0');
    config[0x2C] = char(sub_vendor & 0xFF);
    config[0x2D] = char(sub_vendor >> 8);
    config[0x2E] = char(sub_id & 0xFF);
    config[0x2F] = char(sub_id >> 8);
    std::ofstream(d / "config", std::ios::binary) << config;
    std::ofstream res(d / "resource");
    // Each line is one BAR as start, end and flags. The two zero lines hold places 0 and 1, so
    // that bar2 lands on the third; its end is inclusive, giving a window of 1024 bytes.
    res << "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
        << "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
    res << "0x" << std::hex << bar2 << " 0x" << bar2 + 1023 << " 0x0000000000040200\n";
}

class ServoCardTest : public CardTest {};

// The second device has the bridge's ids but an unlisted subsystem, and the fourth has another
// vendor. Neither may use up a number, so the two good cards are 1 and 2, ISA is 3 and the demo
// card is 4.
TEST_F(ServoCardTest, DetectionPutsPciCardsInEnumerationOrderThenIsaThenSimulated) {
    const auto pci = dir / "pci";
    fake_pci_device(pci, "0000:02:00.0", 0x10B5, 0x9050, 0x2950, 0x0001, 0xFEB00000); // row 1
    fake_pci_device(pci, "0000:03:04.0", 0x10B5, 0x9050, 0x1234, 0x0007, 0xFEA00000); // no row
    fake_pci_device(pci, "0000:04:01.0", 0x10B5, 0x5201, 0x10B5, 0x9050, 0xFE900000); // row 3
    fake_pci_device(pci, "0000:05:00.0", 0x8086, 0x9050, 0x2950, 0x0001,
                    0xFE800000); // not a bridge

    ASSERT_EQ(servo_detect_cards(), 0);
    EXPECT_EQ(servo_add_demo_card(), 4);

    const struct {
        int index, type, bus, slot;
        uintptr_t base;
    } expected[] = {
        {1, CARD_TYPE_PCI_9050_1, 2, 0, 0xFEB00000},
        {2, CARD_TYPE_PCI_5201, 4, 1, 0xFE900000},
        {3, CARD_TYPE_ISA, -1, ISA_CARD_SLOT, ISA_CARD_ADDRESS},
        {4, CARD_TYPE_DEMO, -1, -1, uintptr_t(-1)},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        ServoCard* c = servo_card(e.index);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type, e.type);
        EXPECT_EQ(c->bus, e.bus);
        EXPECT_EQ(c->slot, e.slot);
        uintptr_t base = 0;
        EXPECT_EQ(servo_get_base_address(e.index, &base), 0);
        EXPECT_EQ(base, e.base);
    }
    EXPECT_EQ(servo_card(1)->subsystem_id, 1u);
    EXPECT_EQ(servo_card(5), nullptr);
}

TEST_F(ServoCardTest, NoPciBusGivesTheIsaCardInSlotOne) {
    hw::pci_set_root((dir / "missing").string());
    EXPECT_EQ(servo_detect_cards(), 0);
    EXPECT_EQ(servo_card_type(1), CARD_TYPE_ISA);
    EXPECT_EQ(servo_add_demo_card(), 2);
    EXPECT_EQ(servo_find_card(-1), 1);
}

// A negative argument asks for that slot: -2 gives 2 when a card is there, and -3 gives 0 when the
// slot is empty. 0, 16 and -16 are refused with -2, while -15 is still in range.
TEST_F(ServoCardTest, FindCardCases) {
    ASSERT_EQ(servo_detect_cards(), 0);
    servo_add_demo_card();
    const struct {
        int arg, result;
    } cases[] = {{-1, 1}, {-2, 2}, {-3, 0}, {0, -2}, {-16, -2}, {-15, 0}, {16, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(servo_find_card(c.arg), c.result) << c.arg;
    // The outputs start with values other than zero, so the checks show that a failed lookup
    // clears them instead of leaving them as they were.
    uint8_t* w = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(servo_get_dual_port(3, &w), -3);
    EXPECT_EQ(w, nullptr);
    uintptr_t base = 7;
    EXPECT_EQ(servo_get_base_address(9, &base), -3);
    EXPECT_EQ(base, 0u);
}

TEST_F(ServoCardTest, CardWithoutWindowIsTreatedAsOffline) {
    physmem.fail = hw::PHYSMEM_NO_DEVICE;
    ASSERT_EQ(servo_detect_cards(), 0);
    EXPECT_EQ(servo_open(1), -1);
    EXPECT_EQ(servo_card(1)->window, nullptr);
    // None of these may reach through the missing window.
    servo_refresh(1);
    EXPECT_EQ(servo_poll_card_state(1), 0);
    servo_mark_offline(1);
    uintptr_t base = 0;
    servo_get_base_address(1, &base);
    EXPECT_EQ(base, ISA_CARD_ADDRESS);
    // dual_init falls back to its own buffer, whose mailbox nobody answers.
    dual_init(1, base);
    EXPECT_NE(dual_port, nullptr);
    EXPECT_EQ(dual_read_feed_override(), 100);
}

// A PID output byte is stored with an offset of 128: 0 reads as -128 and 200 as 72. Axes lie 12
// bytes apart there, and positions are 32 bits, low byte first.
TEST_F(ServoCardTest, ShadowReadersDecodeTheBlocks) {
    sim::TSimCard card(true);
    link_card(card);
    uint8_t* m = card.memory();
    m[910] = 0;                                                 // PID out axis 0
    m[910 + 12] = 200;                                          // axis 1
    m[960] = 0x78, m[961] = 0x56, m[962] = 0x34, m[963] = 0x12; // sixth channel
    ServoCard* c = servo_card(1);
    static_cast<ServoKRN4*>(c)->ReadStatus();
    EXPECT_EQ(servo_axis_pid_out(1, 0), -128);
    EXPECT_EQ(servo_axis_pid_out(1, 1), 72);
    EXPECT_EQ(servo_axis_position(1, 5), 0x12345678);
    EXPECT_EQ(servo_axis_error(1, 5), 0);
    EXPECT_EQ(servo_axis_position(1, 6), 0);
}

TEST_F(ServoCardTest, LockThatTheCardNeverFreesEndsAsNoAnswer) {
    sim::TSimCard card(true);
    link_card(card);
    // This must come after link_card, which sets stepped_card. With nobody stepping the card its
    // lock flag stays set, while each wait round still adds a millisecond, so the timeout runs
    // out.
    stepped_card = nullptr; // a dead card
    card.memory()[DP_INFO_LOCK_CARD] = 1;
    const uint64_t start = virtual_ms;
    EXPECT_EQ(servo_poll_card_state(1), STATUS_CARD_NO_ANSWER);
    EXPECT_GE(virtual_ms - start, CARD_LOCK_TIMEOUT_MS);
    EXPECT_LT(virtual_ms - start, CARD_LOCK_TIMEOUT_MS + 10);
    EXPECT_EQ(card.memory()[DP_INFO_LOCK_OWN], 0);
}

TEST_F(ServoCardTest, OfflineCardSkipsTheHandshakeButReleasesItsFlags) {
    sim::TSimCard card(true);
    link_card(card);
    auto* c = static_cast<ServoKRN4*>(servo_card(1));
    servo_mark_offline(1);
    card.memory()[DP_STATUS_LOCK_CARD] = 1;
    const uint64_t start = virtual_ms;
    EXPECT_EQ(c->LockStatus(), 0);
    // An unchanged clock proves that no wait round ran, although the card's flag was set.
    EXPECT_EQ(virtual_ms, start);
    card.memory()[DP_STATUS_LOCK_OWN] = 1;
    c->UnlockStatus();
    EXPECT_EQ(card.memory()[DP_STATUS_LOCK_OWN], 0);
}

// The demo card's dual port is its shadow, so a byte written through the pointer comes straight
// back from the poll as the card state.
TEST_F(ServoCardTest, SimulatedCardIsItsOwnShadow) {
    ASSERT_EQ(servo_detect_cards(), 0);
    int demo = servo_add_demo_card();
    ASSERT_EQ(servo_open(demo), 0);
    uint8_t* w = nullptr;
    servo_get_dual_port(demo, &w);
    EXPECT_EQ(w, static_cast<ServoKRN4*>(servo_card(demo))->shadow);
    w[1013] = 9;
    EXPECT_EQ(servo_poll_card_state(demo), 9);
}

} // namespace
} // namespace card_test
