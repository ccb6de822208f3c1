// The frames of the card stack and the screen areas redrawn with them.
//
// `draw_card_stack(n)`:
//   n = 1..5  rows 0-13 are cleared (attribute 0x07) and n stacked frames
//             drawn, the front one with its top-left corner at row 8,
//             column 0, each one behind two rows higher and one column
//             further right; on a colour screen only the edges that show
//             are drawn (the rear-most frame keeps just its right edge);
//   n = 0     the whole screen is cleared (rows 15-24 in the lower-area
//             attribute), then rows 14 and 15 are drawn as for n = -1;
//   n = -1    only row 14 (the status line, its WAIT field blinking) and
//             row 15 (the message line) are drawn; the indicators are
//             redrawn at the next poll.
// Every form sets the cursor shape of the editor's insert mode first.
#pragma once

void draw_card_stack(int n);
