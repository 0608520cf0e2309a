#pragma once

// Marks the library's exported symbols; it is built with hidden visibility.
#define ULVO_SDK_API __attribute__((visibility("default")))
