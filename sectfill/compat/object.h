// The root class of the converter's class library, reduced to what the converter needs: the
// five virtual operations every object carries, in their fixed table order, and the run-time
// class record that the first of them reports.
#pragma once

class CObject;
class CArchive;     // archives and dump contexts are never built here: the operations that
class CDumpContext; // take them are part of the table but are never called

// Describes a class at run time. Only the root class registers one; classes that declare no
// run-time class information of their own report it.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    const CRuntimeClass* m_pBaseClass;
};

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext& dc) const;

    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

protected:
    CObject() = default;
};
