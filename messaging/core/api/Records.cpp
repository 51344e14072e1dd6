/*
 * Moves texts between std::string and the fixed NUL-terminated char fields of GroupRecord and
 * IdSlot. Writers take a text only if it fits with its terminator and holds no NUL, and otherwise
 * leave the target empty. Readers stop at the first NUL or at the field's end.
 */
#include "messaging/core/api/Records.h"

#include <cstring>

namespace Zuvonet {

namespace {

bool CopyInto(char* dest, size_t size, const std::string& text) {
  // A 64-byte field takes at most 63 characters. An inner NUL is refused because reading would cut
  // the text there.
  if (text.size() >= size || text.find('\0') != std::string::npos) return false;
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), text.size());
  return true;
}

// strnlen caps the length at size, so even a field with no NUL is never read past its end.
std::string Bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

bool SetGroupRecord(GroupRecord& record, const std::string& id, const std::string& name) {
  std::memset(&record, 0, sizeof record);
  if (!CopyInto(record.groupId, sizeof record.groupId, id) ||
      !CopyInto(record.groupName, sizeof record.groupName, name)) {
    // Cleared again so that an id that fit is not left beside a refused name.
    std::memset(&record, 0, sizeof record);
    return false;
  }
  return true;
}

std::string GroupRecordId(const GroupRecord& record) {
  return Bounded(record.groupId, sizeof record.groupId);
}

std::string GroupRecordName(const GroupRecord& record) {
  return Bounded(record.groupName, sizeof record.groupName);
}

bool MakeIdSlots(const std::vector<std::string>& ids, IdSlotList& slots) {
  IdSlotList out(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!CopyInto(out[i].id, sizeof out[i].id, ids[i])) {
      slots.clear();
      return false;
    }
  }
  // slots is replaced only after every id has fit.
  slots = std::move(out);
  return true;
}

std::string IdSlotText(const IdSlot& slot) { return Bounded(slot.id, sizeof slot.id); }

std::vector<std::string> IdSlotTexts(const IdSlot* slots, size_t count) {
  std::vector<std::string> out;
  if (!slots) return out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i)
    out.push_back(IdSlotText(slots[i]));
  return out;
}

}  // namespace Zuvonet
