// State codes of a slot's LED state machine, kept in NVMeSlotRecord::ledState.
#pragma once

#include <cstdint>

constexpr uint8_t STATE_EMPTY = 20;
constexpr uint8_t STATE_ACTIVE = 40;
constexpr uint8_t STATE_REMOVABLE = 60;

constexpr uint8_t STATE_INSERT_1 = 1;
constexpr uint8_t STATE_INSERT_2 = 2;
constexpr uint8_t STATE_INSERT_3 = 3;
constexpr uint8_t STATE_INSERT_4 = 4;
constexpr uint8_t STATE_INSERT_5 = 5;
constexpr uint8_t STATE_INSERT_6 = 6;

constexpr uint8_t STATE_REMOVE_1 = 61;
constexpr uint8_t STATE_REMOVE_2 = 62;
constexpr uint8_t STATE_REMOVE_3 = 63;
constexpr uint8_t STATE_REMOVE_4 = 64;
constexpr uint8_t STATE_REMOVE_5 = 65;
constexpr uint8_t STATE_REMOVE_6 = 66;

// The steady state a drive status byte starts in.
uint8_t startStateFor(uint8_t driveStatus);
