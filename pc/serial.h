// The serial ports of our PC: COM1 and COM2 as host serial devices, served
// the way the BIOS serial service serves the PC's ports (initialise with a
// parameter byte, send one character, read the status word).
//
// Data model. `g_serial` holds one device record per port: the host device
// that stands for it (by default /dev/ttyS0 for COM1 and /dev/ttyS1 for
// COM2; --com1 and --com2, or OMBREL_COM1 and OMBREL_COM2, name others, a
// USB modem at /dev/ttyACM0 for instance), the descriptor while the port is
// open (-1 otherwise) and whether the device has modem lines.
//
// The port is opened by the initialisation and closed by `serial_close`:
// the dialer holds it for one dial only, so other programs can use the
// modem in between. While it is open nobody else gets it: the device is
// locked with flock (as current serial tools do: a second program that
// locks the same device is refused, never let in to interleave its bytes)
// and marked exclusive (TIOCEXCL, which keeps other users from opening it
// at all). A port that another program holds is refused, not waited for.
//
// The status word is the BIOS one: line status in the high byte, modem
// status in the low byte.
//   kSerialTimeout           the port could not be opened or locked, a
//                            character was not taken, or the device is
//                            gone (EIO or hang-up on the descriptor)
//   kSerialTransmitterEmpty  the output queue has drained (TIOCOUTQ is 0);
//   kSerialShiftEmpty        both are set together
//   kSerialDataSetReady      DSR from the modem lines (TIOCMGET); a device
//                            without modem lines (a pseudo-terminal) counts
//                            as ready, a device that is gone does not
//   kSerialClearToSend, kSerialCarrierDetect   the other two modem lines
//
// Nothing here waits: a status that says the transmitter is busy is simply
// asked for again by the caller.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int kSerialPorts = 2;
inline constexpr int kSerialPathSize = 256;  // the device path and its NUL

// Parameter byte of the initialisation: bits 7-5 the speed (010 300 baud),
// bits 4-3 the parity (11 even, 01 odd, x0 none), bit 2 two stop bits,
// bits 1-0 the word length (10 seven, 11 eight bits).
inline constexpr std::uint8_t kSerial300Baud7E1 = 0x5A;

inline constexpr std::uint16_t kSerialTimeout = 0x8000;
inline constexpr std::uint16_t kSerialShiftEmpty = 0x4000;
inline constexpr std::uint16_t kSerialTransmitterEmpty = 0x2000;
inline constexpr std::uint16_t kSerialCarrierDetect = 0x0080;
inline constexpr std::uint16_t kSerialDataSetReady = 0x0020;
inline constexpr std::uint16_t kSerialClearToSend = 0x0010;

struct SerialDevice {
  std::array<char, kSerialPathSize> path{};
  int fd = -1;
  bool modem_lines = false;
};

struct SerialState {
  std::array<SerialDevice, kSerialPorts> ports;
};

extern SerialState g_serial;

// Closes an open port and gives both ports their default devices.
void serial_reset();
// Names the host device of port `port` (0 COM1, 1 COM2). -1 for another
// port number or a path that does not fit; the port is closed first.
int serial_set_device(int port, const char* path);

// Opens (if it is not open yet), locks and sets up the port with the
// parameter byte; the status word after it. A device that cannot be
// opened, locked or made exclusive, or whose line does not take the
// parameters, answers with kSerialTimeout set.
std::uint16_t serial_init(int port, std::uint8_t params);
// Sends one character; the status word with kSerialTimeout when it was not
// taken.
std::uint16_t serial_send(int port, char c);
// The status word.
std::uint16_t serial_status(int port);
// Gives the port back (the lock goes with the descriptor).
void serial_close(int port);
