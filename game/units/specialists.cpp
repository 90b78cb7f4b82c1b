/*
 * Holds the process-wide statistics object and registers two unit classes through function-local
 * statics, so a repeated call constructs neither registration again and just reinstalls the
 * supplier hooks.
 */
#include "game/units/specialists.h"

#include "game/objects/object_factory.h"
#include "game/units/supplier.h"
#include "game/units/transporter.h"

namespace specialists {
CSpecialistStatistics g_Statistics;
}  // namespace specialists

CSpecialistStatistics& GetSpecialistStatistics() { return specialists::g_Statistics; }

void RegisterSpecialistClasses() {
  static CObjectFactoryRegistration<CSupplier> supplier(CLASS_SUPPLIER);
  static CObjectFactoryRegistration<CTransporter> transporter(CLASS_TRANSPORTER);
  InstallSupplierService();
}
