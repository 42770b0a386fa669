#pragma once
// The device's hardware id: 32 lowercase hexadecimal digits, the same for every process of the
// user. Copies it into `buffer` (cut to size - 1 characters, always terminated) and returns
// nonzero, or returns 0 when no id could be had. May block up to 5000 ms while the id is first
// derived; callable from any thread.
int GetHdid(char16_t *buffer, unsigned int size);
