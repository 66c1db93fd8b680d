// Key translation shared by the backends: PC set-1 scan codes to KeyCodes (window/window.h),
// and Linux evdev key codes to scan codes.
#pragma once

// KeyCode of a set-1 scan code, where 0x100 + code is the extended key with that code
// (0x148 Up, 0x11C keypad Enter). Keypad keys have their own codes whatever Num Lock says;
// 0x45 and 0x146 are Pause, 0x145 Num Lock. Codes outside 0..0x1FF or not listed give 0.
int key_from_scan_code(int scan_code);

// Set-1 scan code (extended keys as 0x100 + code) of a Linux evdev key code (an X server's
// hardware keycode minus 8); 0 for codes without one. Right Alt (AltGr) is 0x138 only.
int scan_code_from_evdev(int evdev_code);

// key_from_scan_code(scan_code_from_evdev(evdev_code)).
int key_from_evdev(int evdev_code);
