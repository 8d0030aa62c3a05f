/*
 * Holds the root class's record and the default operations that derived classes inherit unless
 * they override them.
 */
#include "sectfill/compat/object.h"

// The null base marks the root.
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

void CObject::Serialize(CArchive&) {}

void CObject::AssertValid() const {}

void CObject::Dump(CDumpContext&) const {}
