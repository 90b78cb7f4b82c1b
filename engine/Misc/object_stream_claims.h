// Uncounted objects a read created for a field that only borrows them, whose
// owner takes them later in the same read (a save's game players, first read
// through their players and adopted by the session's records). Whatever is
// not claimed when the stream closes is deleted there, after the objects the
// stream held went. Only a reader that says so (ExpectClaims: it adopts what
// it keeps, or keeps nothing) gets this; other readers keep such objects.
#pragma once

class CObjectStream;
class CSerializable;

void ExpectClaims(CObjectStream* stream);
// Only an uncounted object the last reference read made is kept.
void HoldUntilClaimed(CObjectStream* stream, CSerializable* object);
void ClaimObject(CObjectStream* stream, const CSerializable* object);
bool HasUnclaimedObjects(const CObjectStream* stream);
