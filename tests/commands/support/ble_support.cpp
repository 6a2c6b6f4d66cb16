// The Bluetooth tests' recording log sink and byte helpers serve the command tests as well.
#include "ble/support/bytes.cpp"
#include "ble/support/log_capture.cpp"
