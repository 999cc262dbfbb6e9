// The digit sets that carry the key byte in codes of 8 digits and more.
//
// This table is a setting of the deployment: whatever recognises the key of a
// code must hold the same table, so it is never to be changed once codes have
// been issued with it. For keyed position p (1 = second digit of the code,
// 7 = eighth), bit p-1 of the key selects set 1 or set 0; the two sets of a
// position share no digit.
#pragma once

namespace codepregen {

constexpr int kKeyedPositions = 7;
constexpr int kDigitsPerSet = 5;

// [position 1..7 as 0..6][set 0 or 1][entry 0..4]
constexpr char kKeyedDigitSets[kKeyedPositions][2][kDigitsPerSet] = {
    {{'0', '2', '4', '6', '8'}, {'1', '3', '5', '7', '9'}},
    {{'1', '3', '5', '7', '9'}, {'0', '2', '4', '6', '8'}},
    {{'0', '1', '2', '3', '4'}, {'5', '6', '7', '8', '9'}},
    {{'5', '6', '7', '8', '9'}, {'0', '1', '2', '3', '4'}},
    {{'0', '1', '4', '5', '8'}, {'2', '3', '6', '7', '9'}},
    {{'2', '3', '6', '7', '9'}, {'0', '1', '4', '5', '8'}},
    {{'0', '3', '4', '7', '9'}, {'1', '2', '5', '6', '8'}},
};

}  // namespace codepregen
