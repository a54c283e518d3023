// The bytes of resources/quorbit.png, embedded at build time.
#pragma once

#include <cstddef>

extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;
