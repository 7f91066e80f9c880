/*
 * Wraps the C presence calls for PresenceAnnouncement and its self-closing handle.
 */
#include "sdk/announce.h"

#include "q8_presence.h"

void EndPresence(void* semaphore) {
  Q8PresenceEnd(semaphore);
}

PresenceAnnouncement::PresenceAnnouncement()
    : semaphore_(Q8PresenceBeginNamed(name_, sizeof name_)) {}
