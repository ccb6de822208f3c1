// How a card is left (cardui/card_leave.h says what each mode shows), in a
// header of its own so that what card_leave calls, such as the periodic
// appointments (dates/periodic.h), can take the mode without including it.
#pragma once

using LeaveMode = int;
inline constexpr LeaveMode kLeaveInteractive = 0;
inline constexpr LeaveMode kLeaveSilent = 1;
inline constexpr LeaveMode kLeaveRecheck = 0x7FFF;
