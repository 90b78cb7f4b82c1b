// What an owned object's interface, orders and computer player ask of its
// weapons and equipment as a whole: the special weapon, cancelling targets
// and ground points, the regain step, the two effect tests of the panel and
// the range equipment.
#pragma once

#include <cstdint>

class CActive;
class CGameObject;

// The first decoy launcher or anti-missile weapon: a part, or the sub-part
// of a part.
CGameObject* GetFirstSpecialWeapon(const CActive* owner);
// Ordinary weapons (and ordinary first sub-weapons) drop the targets they
// were given; those they chose themselves go on.
void CancelWeaponTargets(CActive* owner);
// Ordinary weapons firing at a ground point stop; those at an object go on.
void ClearWeaponTargetPoints(CActive* owner);
// Every weapon and its first sub-weapon run their regain step.
void ReloadWeapons(CActive* owner);
// The damage reduction is shown while its effect is on and a weapon regains
// ammunition; the weapon modifier while its effect is on and a weapon exists.
int32_t IsDamageReductionShown(const CActive* owner);
int32_t IsWeaponModifierShown(const CActive* owner);
// The first area equipment part with the range bit (value 17 bit 0x4): its
// index among the parts and its range (value 19); -1 and 0 when none.
int32_t FindRangeEquipment(const CActive* owner, int32_t* range);
