// Motion-card classes, the card table and the card API. A card object opens
// the card's 1024-byte dual-port window and keeps a shadow of its status and
// information blocks, read under the lock handshakes.
#pragma once

#include <cstdint>

constexpr int SERVO_MAX_CARDS = 15;
constexpr int DP_WINDOW_SIZE = 1024;

constexpr int CARD_TYPE_DEMO = 1;
constexpr int CARD_TYPE_ISA = 2;
constexpr int CARD_TYPE_PCI_5201 = 3;
constexpr int CARD_TYPE_PCI_9050_0 = 4;
constexpr int CARD_TYPE_PCI_9050_1 = 5;

constexpr uint32_t ISA_CARD_ADDRESS = 0xD0000;
constexpr int ISA_CARD_SLOT = 0xD000;
// A lock that the card does not free in this time counts as a card that does
// not answer.
constexpr uint32_t CARD_LOCK_TIMEOUT_MS = 100;

class ServoCard {
  public:
    virtual ~ServoCard() = default;
    virtual int Open() = 0;
    virtual void Refresh(uint8_t status, uint8_t info) = 0;
    virtual void ReadInfo() = 0;
    virtual void ReadStatus() = 0;
    virtual void RefreshAll() = 0;
    virtual int32_t GetPosition(int axis) = 0;
    virtual int16_t GetError(int axis) = 0;
    virtual int16_t GetSum(int axis) = 0;
    virtual int16_t GetDelta(int axis) = 0;
    virtual int GetPidOut(int axis) = 0;
    virtual int GetAxisStatus(int axis) = 0;
    virtual uint16_t GetTickCounter() = 0;
    virtual uint32_t GetSequence() = 0;
    virtual int GetRunState() = 0;
    virtual int GetCardState() = 0;
    virtual int GetStatus1014() = 0;
    virtual void GetStatusBytes(int* run_state, int* card_state, int* third) = 0;
    virtual int PollRunState() = 0;
    virtual int PollCardState() = 0;
    virtual int PollStatus1014() = 0;
    virtual void PollStatusBytes(int* run_state, int* card_state, int* third) = 0;
    virtual int16_t GetSyncOpId() = 0;
    virtual int GetExecChannel() = 0;
    virtual void Close() = 0;

    int32_t index = 0;
    int32_t bus = -1;
    int32_t slot = -1;
    int32_t type = 0;
    // A physical address of the card, or on the simulated card the address of
    // its shadow: pointer-sized, since that does not fit 32 bits here.
    uintptr_t base_address = 0;
    uint8_t* window = nullptr;
    uint32_t subsystem_vendor_id = 0;
    uint32_t subsystem_id = 0;
};

class ServoKRN4 : public ServoCard {
  public:
    int Open() override;
    void Refresh(uint8_t status, uint8_t info) override;
    void ReadInfo() override;
    void ReadStatus() override;
    void RefreshAll() override;
    int32_t GetPosition(int axis) override;
    int16_t GetError(int axis) override;
    int16_t GetSum(int axis) override;
    int16_t GetDelta(int axis) override;
    int GetPidOut(int axis) override;
    int GetAxisStatus(int axis) override;
    uint16_t GetTickCounter() override;
    uint32_t GetSequence() override;
    int GetRunState() override;
    int GetCardState() override;
    int GetStatus1014() override;
    void GetStatusBytes(int* run_state, int* card_state, int* third) override;
    int PollRunState() override;
    int PollCardState() override;
    int PollStatus1014() override;
    void PollStatusBytes(int* run_state, int* card_state, int* third) override;
    int16_t GetSyncOpId() override;
    int GetExecChannel() override;
    void Close() override;

    // Region list handed to the PLC driver; 0 or the first refusal.
    int RegisterRegions();
    // 0 when the lock is held, 254 when the card did not free it in time.
    int LockStatus();
    int LockInfo();
    void UnlockStatus();
    void UnlockInfo();

    uint8_t shadow[DP_WINDOW_SIZE] = {};
    uint8_t offline = 0;

  protected:
    int lock(int own, int card);
    void unlock(int own);
    // A lock that timed out: the shadow reads as a card that does not answer.
    void mark_no_answer();
};

class ServoKRN4Demo : public ServoKRN4 {
  public:
    int Open() override;
    void Refresh(uint8_t status, uint8_t info) override;
    void ReadInfo() override;
    void ReadStatus() override;
    void RefreshAll() override;
};

// Card API; every function accepts an index that holds no card.
ServoCard* servo_create_card(uint8_t type);
ServoCard* servo_card(int index);
int servo_find_base_address(ServoCard* card);
int servo_detect_cards();
int servo_find_card(int negated_index);
int servo_get_base_address(int index, uintptr_t* address);
int servo_get_dual_port(int index, uint8_t** window);
void servo_refresh(int index);
void servo_refresh_info(int index);
int32_t servo_axis_position(int index, int axis);
int16_t servo_axis_error(int index, int axis);
int16_t servo_axis_sum(int index, int axis);
int16_t servo_axis_delta(int index, int axis);
int servo_axis_pid_out(int index, int axis);
int servo_axis_status(int index, int axis);
uint16_t servo_tick_counter(int index);
uint32_t servo_sequence(int index);
int servo_card_state(int index);
int servo_poll_card_state(int index);
int16_t servo_sync_op_id(int index);
int servo_exec_channel(int index);
int servo_card_type(int index);
int servo_status_bytes(int index, int* run_state, int* card_state, int* third);
int servo_open(int index);
int servo_add_demo_card();
void servo_mark_offline(int index);
// The last PLX status that was not success.
uint16_t servo_last_plx_error();
