// the emulated device lands here
