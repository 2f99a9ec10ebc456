// emulator placeholder
