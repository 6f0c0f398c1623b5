// The engine's texts in the user's language: each source of ours is looked up in the "Failure"
// context of the installed translators and its places filled, a reason inside a message
// translated in turn; paths, numbers and the system's own words are shown as they stand.
#pragma once

#include <QString>

#include "Text.h"

QString ShownText(const TText& text);
