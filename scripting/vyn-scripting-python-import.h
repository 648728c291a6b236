/*
 * Lets the rest of the library call the Python C API without linking to Python: each name in
 * VYN_PY_NAMES gets an Import_ pointer declaration, and a macro then makes the plain name mean
 * that pointer dereferenced. A call such as PyType_Ready(&type) therefore goes through
 * Import_PyType_Ready, and a data name such as _Py_NoneStruct reads the object the pointer
 * addresses. The reference-count macros are rebuilt on the object's own count field plus the bound
 * _Py_Dealloc. Because every macro dereferences its pointer, no code that uses these names may run
 * before import_python has returned true, nor after close_python_library.
 */
#pragma once

/* Python bound at run time: the library is built against Python's headers
 * for its types and macros but links no Python library. Every C-API name it
 * uses is an `Import_` pointer, found by name in the library that
 * import_python opens, and the names below read through those pointers. The
 * reference-count macros are replaced with ones that reach Python only
 * through bound names, so nothing in this library asks the loader for a
 * Python symbol. Include this header instead of <Python.h>. */

#include <Python.h>

#include <stdbool.h>

/* Names that old versions need stay bound although new ones deprecate them. */
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#ifdef __cplusplus
extern "C" {
#endif

/* Every bound name, in binding order (the order decides which missing name is
 * reported); optional names are those only some versions have or need. */
#define VYN_PY_NAMES(REQUIRED, OPTIONAL)                                                                               \
    REQUIRED(PyType_Ready)                                                                                             \
    REQUIRED(PyObject_GenericGetAttr)                                                                                  \
    REQUIRED(PyObject_IsTrue)                                                                                          \
    REQUIRED(Py_DecRef)                                                                                                \
    REQUIRED(PyObject_Malloc)                                                                                          \
    REQUIRED(PyObject_Free)                                                                                            \
    REQUIRED(PyObject_Init)                                                                                            \
    REQUIRED(PyUnicode_FromFormat)                                                                                     \
    REQUIRED(PyUnicode_Concat)                                                                                         \
    REQUIRED(PyLong_FromVoidPtr)                                                                                       \
    REQUIRED(PyLong_FromLong)                                                                                          \
    REQUIRED(PyBool_FromLong)                                                                                          \
    REQUIRED(PyGILState_Ensure)                                                                                        \
    REQUIRED(PyGILState_GetThisThreadState)                                                                            \
    REQUIRED(PyErr_SetString)                                                                                          \
    REQUIRED(PyErr_Occurred)                                                                                           \
    REQUIRED(PyErr_Fetch)                                                                                              \
    REQUIRED(PyErr_Restore)                                                                                            \
    REQUIRED(PyErr_WriteUnraisable)                                                                                    \
    REQUIRED(PyArg_UnpackTuple)                                                                                        \
    REQUIRED(Py_BuildValue)                                                                                            \
    REQUIRED(PyRun_SimpleStringFlags)                                                                                  \
    REQUIRED(PyErr_Print)                                                                                              \
    REQUIRED(Py_SetPythonHome)                                                                                         \
    REQUIRED(Py_InitializeEx)                                                                                          \
    REQUIRED(Py_Finalize)                                                                                              \
    REQUIRED(Py_IsInitialized)                                                                                         \
    OPTIONAL(PyEval_InitThreads)                                                                                       \
    OPTIONAL(PyEval_ThreadsInitialized)                                                                                \
    REQUIRED(PyEval_ReleaseThread)                                                                                     \
    REQUIRED(PySys_SetArgv)                                                                                            \
    REQUIRED(PyImport_ImportModule)                                                                                    \
    REQUIRED(PyObject_CallFunctionObjArgs)                                                                             \
    REQUIRED(_Py_NotImplementedStruct)                                                                                 \
    REQUIRED(PyExc_TypeError)                                                                                          \
    REQUIRED(PyExc_RuntimeError)                                                                                       \
    REQUIRED(PyObject_GetAttr)                                                                                         \
    REQUIRED(PyUnicode_FromString)                                                                                     \
    REQUIRED(PyDict_New)                                                                                               \
    REQUIRED(PyDict_GetItemString)                                                                                     \
    REQUIRED(PyDict_SetItemString)                                                                                     \
    REQUIRED(PyCFunction_NewEx)                                                                                        \
    OPTIONAL(PyCMethod_New)                                                                                            \
    REQUIRED(PyModule_GetDict)                                                                                         \
    REQUIRED(PyModule_GetNameObject)                                                                                   \
    REQUIRED(PyModule_AddObject)                                                                                       \
    REQUIRED(PyModule_AddStringConstant)                                                                               \
    REQUIRED(PyImport_Import)                                                                                          \
    REQUIRED(PyObject_CallObject)                                                                                      \
    REQUIRED(_Py_FalseStruct)                                                                                          \
    REQUIRED(_Py_TrueStruct)                                                                                           \
    REQUIRED(PyGILState_Release)                                                                                       \
    REQUIRED(PyList_Append)                                                                                            \
    REQUIRED(PySys_GetObject)                                                                                          \
    REQUIRED(PyImport_ReloadModule)                                                                                    \
    REQUIRED(PyObject_GetAttrString)                                                                                   \
    REQUIRED(PyCapsule_New)                                                                                            \
    REQUIRED(PyCapsule_GetPointer)                                                                                     \
    REQUIRED(PyArg_ParseTuple)                                                                                         \
    REQUIRED(PyFunction_Type)                                                                                          \
    REQUIRED(PyObject_SetAttr)                                                                                         \
    REQUIRED(_PyObject_New)                                                                                            \
    REQUIRED(PyCapsule_Import)                                                                                         \
    REQUIRED(PyErr_Clear)                                                                                              \
    REQUIRED(PyObject_Call)                                                                                            \
    REQUIRED(PyList_New)                                                                                               \
    REQUIRED(PyList_Size)                                                                                              \
    REQUIRED(PyList_GetItem)                                                                                           \
    REQUIRED(PyUnicode_AsUTF8String)                                                                                   \
    REQUIRED(PyLong_FromUnsignedLongLong)                                                                              \
    REQUIRED(PyArg_VaParse)                                                                                            \
    REQUIRED(_Py_NoneStruct)                                                                                           \
    REQUIRED(PyTuple_New)                                                                                              \
    OPTIONAL(PyType_GetFlags)                                                                                          \
    REQUIRED(_Py_Dealloc)                                                                                              \
    REQUIRED(PyEval_SaveThread)                                                                                        \
    REQUIRED(PyEval_RestoreThread)                                                                                     \
    REQUIRED(PyCFunction_Type)                                                                                         \
    REQUIRED(PyType_IsSubtype)                                                                                         \
    REQUIRED(PyType_Modified)                                                                                          \
    REQUIRED(PyUnicode_DecodeFSDefault)                                                                                \
    REQUIRED(PyUnicode_AsEncodedString)                                                                                \
    REQUIRED(PyThreadState_SetAsyncExc)                                                                                \
    REQUIRED(PyEval_SetTrace)                                                                                          \
    REQUIRED(PyEval_GetGlobals)                                                                                        \
    REQUIRED(PyErr_SetNone)

/* __typeof__ takes the type of the declaration in Python's headers, so a function gets a pointer
   with its exact signature and a data object such as PyFunction_Type gets a pointer to that
   object's type. This expansion has to come before the name macros below; after them,
   __typeof__(name) would expand to the dereferenced pointer. The ## operand is not macro-expanded,
   so the pointer always has the plain name. __typeof__ does see the expansion of any name the
   headers define as a macro, and those names are #undef'd before being redefined. */
#define VYN_PY_DECLARE(name) extern __typeof__(name) *Import_##name;
/* Required and optional names are declared the same way here, so one expansion covers the whole
   list. Adding a name to VYN_PY_NAMES declares its pointer, but its #define below has to be added
   by hand. Without it, calls keep naming Python's own symbol, and the loader would then have to
   find that symbol in a library this code never links. */
VYN_PY_NAMES(VYN_PY_DECLARE, VYN_PY_DECLARE)
#undef VYN_PY_DECLARE

/* From here on every name reads through its pointer. */
#define PyType_Ready (*Import_PyType_Ready)
#define PyObject_GenericGetAttr (*Import_PyObject_GenericGetAttr)
#define PyObject_IsTrue (*Import_PyObject_IsTrue)
#define Py_DecRef (*Import_Py_DecRef)
#define PyObject_Malloc (*Import_PyObject_Malloc)
#define PyObject_Free (*Import_PyObject_Free)
#define PyObject_Init (*Import_PyObject_Init)
#define PyUnicode_FromFormat (*Import_PyUnicode_FromFormat)
#define PyUnicode_Concat (*Import_PyUnicode_Concat)
#define PyLong_FromVoidPtr (*Import_PyLong_FromVoidPtr)
#define PyLong_FromLong (*Import_PyLong_FromLong)
#define PyBool_FromLong (*Import_PyBool_FromLong)
#define PyGILState_Ensure (*Import_PyGILState_Ensure)
#define PyGILState_GetThisThreadState (*Import_PyGILState_GetThisThreadState)
#define PyErr_SetString (*Import_PyErr_SetString)
#define PyErr_Occurred (*Import_PyErr_Occurred)
#define PyErr_Fetch (*Import_PyErr_Fetch)
#define PyErr_Restore (*Import_PyErr_Restore)
#define PyErr_WriteUnraisable (*Import_PyErr_WriteUnraisable)
#define PyArg_UnpackTuple (*Import_PyArg_UnpackTuple)
#undef Py_BuildValue
#define Py_BuildValue (*Import_Py_BuildValue)
#define PyRun_SimpleStringFlags (*Import_PyRun_SimpleStringFlags)
#define PyErr_Print (*Import_PyErr_Print)
#define Py_SetPythonHome (*Import_Py_SetPythonHome)
#define Py_InitializeEx (*Import_Py_InitializeEx)
#define Py_Finalize (*Import_Py_Finalize)
#define Py_IsInitialized (*Import_Py_IsInitialized)
#define PyEval_InitThreads (*Import_PyEval_InitThreads)
#define PyEval_ThreadsInitialized (*Import_PyEval_ThreadsInitialized)
#define PyEval_ReleaseThread (*Import_PyEval_ReleaseThread)
#define PySys_SetArgv (*Import_PySys_SetArgv)
#define PyImport_ImportModule (*Import_PyImport_ImportModule)
#define PyObject_CallFunctionObjArgs (*Import_PyObject_CallFunctionObjArgs)
#define _Py_NotImplementedStruct (*Import__Py_NotImplementedStruct)
#define PyExc_TypeError (*Import_PyExc_TypeError)
#define PyExc_RuntimeError (*Import_PyExc_RuntimeError)
#define PyObject_GetAttr (*Import_PyObject_GetAttr)
#define PyUnicode_FromString (*Import_PyUnicode_FromString)
#define PyDict_New (*Import_PyDict_New)
#define PyDict_GetItemString (*Import_PyDict_GetItemString)
#define PyDict_SetItemString (*Import_PyDict_SetItemString)
#undef PyCFunction_NewEx
#define PyCFunction_NewEx (*Import_PyCFunction_NewEx)
#define PyCMethod_New (*Import_PyCMethod_New)
#define PyModule_GetDict (*Import_PyModule_GetDict)
#define PyModule_GetNameObject (*Import_PyModule_GetNameObject)
#define PyModule_AddObject (*Import_PyModule_AddObject)
#define PyModule_AddStringConstant (*Import_PyModule_AddStringConstant)
#define PyImport_Import (*Import_PyImport_Import)
#define PyObject_CallObject (*Import_PyObject_CallObject)
#define _Py_FalseStruct (*Import__Py_FalseStruct)
#define _Py_TrueStruct (*Import__Py_TrueStruct)
#define PyGILState_Release (*Import_PyGILState_Release)
#define PyList_Append (*Import_PyList_Append)
#define PySys_GetObject (*Import_PySys_GetObject)
#define PyImport_ReloadModule (*Import_PyImport_ReloadModule)
#define PyObject_GetAttrString (*Import_PyObject_GetAttrString)
#define PyCapsule_New (*Import_PyCapsule_New)
#define PyCapsule_GetPointer (*Import_PyCapsule_GetPointer)
#undef PyArg_ParseTuple
#define PyArg_ParseTuple (*Import_PyArg_ParseTuple)
#define PyFunction_Type (*Import_PyFunction_Type)
#define PyObject_SetAttr (*Import_PyObject_SetAttr)
#define _PyObject_New (*Import__PyObject_New)
#define PyCapsule_Import (*Import_PyCapsule_Import)
#define PyErr_Clear (*Import_PyErr_Clear)
#define PyObject_Call (*Import_PyObject_Call)
#define PyList_New (*Import_PyList_New)
#define PyList_Size (*Import_PyList_Size)
#define PyList_GetItem (*Import_PyList_GetItem)
#define PyUnicode_AsUTF8String (*Import_PyUnicode_AsUTF8String)
#define PyLong_FromUnsignedLongLong (*Import_PyLong_FromUnsignedLongLong)
#undef PyArg_VaParse
#define PyArg_VaParse (*Import_PyArg_VaParse)
#define _Py_NoneStruct (*Import__Py_NoneStruct)
#define PyTuple_New (*Import_PyTuple_New)
#define PyType_GetFlags (*Import_PyType_GetFlags)
#define _Py_Dealloc (*Import__Py_Dealloc)
#define PyEval_SaveThread (*Import_PyEval_SaveThread)
#define PyEval_RestoreThread (*Import_PyEval_RestoreThread)
#define PyCFunction_Type (*Import_PyCFunction_Type)
#define PyType_IsSubtype (*Import_PyType_IsSubtype)
#define PyType_Modified (*Import_PyType_Modified)
#define PyUnicode_DecodeFSDefault (*Import_PyUnicode_DecodeFSDefault)
#define PyUnicode_AsEncodedString (*Import_PyUnicode_AsEncodedString)
#define PyThreadState_SetAsyncExc (*Import_PyThreadState_SetAsyncExc)
#define PyEval_SetTrace (*Import_PyEval_SetTrace)
#define PyEval_GetGlobals (*Import_PyEval_GetGlobals)
#define PyErr_SetNone (*Import_PyErr_SetNone)

#undef PyCFunction_GET_FUNCTION
#undef PyCFunction_GET_SELF
#undef PyCFunction_GET_FLAGS
#define PyCFunction_GET_FUNCTION(func) (((PyCFunctionObject *)(func))->m_ml->ml_meth)
#define PyCFunction_GET_SELF(func)                                                                                     \
    ((((PyCFunctionObject *)(func))->m_ml->ml_flags & METH_STATIC) ? NULL : ((PyCFunctionObject *)(func))->m_self)
#define PyCFunction_GET_FLAGS(func) (((PyCFunctionObject *)(func))->m_ml->ml_flags)

#undef PyObject_TypeCheck
#define PyObject_TypeCheck(ob, type)                                                                                   \
    (Py_IS_TYPE((PyObject *)(ob), (type)) || PyType_IsSubtype(Py_TYPE((PyObject *)(ob)), (type)))

/* The header's reference counting is inline code that names Python's own
 * symbols; these do the same through the bound names. */
static inline void vyn_py_incref(PyObject *obj)
{
    /* This is a plain, non-atomic increment of the object's count field with no call into Python.
       Two threads changing the same object's count at once can lose an update, so the caller must
       hold the GIL just as Python's own inline macro requires. A null obj faults here; use
       Py_XINCREF for a pointer that may be null. */
    obj->ob_refcnt++;
}

/* Drops one reference and, on the last one, hands the object to the bound _Py_Dealloc, which runs
   the type's tp_dealloc. That is how vyn_py_value_dealloc ends up running for the library's value
   objects. The GIL must be held, and obj must not be null. */
static inline void vyn_py_decref(PyObject *obj)
{
    /* Pre-decrement compares the new count. An object at 1 drops to 0 and is deallocated, so the
       caller's pointer is dangling afterwards. An object at 2 drops to 1 and nothing else happens.
       Decrementing an object whose count is already 0 would wrap negative and never reach this
       branch again. */
    if (--obj->ob_refcnt == 0)
        Import__Py_Dealloc(obj);
}

#undef Py_INCREF
#undef Py_DECREF
#undef Py_XINCREF
#undef Py_XDECREF
/* The cast lets any object struct pointer be passed, as Python's macro allows. Because this goes
   through a function call, the argument is evaluated exactly once. */
#define Py_INCREF(obj) vyn_py_incref((PyObject *)(obj))
/* Python's Py_CLEAR, which the value header uses, is written in terms of Py_DECREF. Macros expand
   where they are used, so Py_CLEAR picks up this definition and never names Python's own
   deallocation symbol. */
#define Py_DECREF(obj) vyn_py_decref((PyObject *)(obj))
/* The argument is copied into a local once, so an expression with side effects runs a single time,
   and null is skipped. The do/while(0) wrapper makes the macro one statement, which keeps it
   correct after an unbraced if. Unlike a function call, it cannot be used as an expression. */
#define Py_XINCREF(obj)                                                                                                \
    do {                                                                                                               \
        PyObject *xincref_obj_ = (PyObject *)(obj);                                                                    \
        if (xincref_obj_)                                                                                              \
            vyn_py_incref(xincref_obj_);                                                                               \
    } while (0)
/* Accepts null and does nothing with it, which is why pointers that may be null, such as
   Swig_Capsule_global or a value's holder, are released through this macro. A non-null object
   whose count reaches zero is deallocated as in vyn_py_decref. */
#define Py_XDECREF(obj)                                                                                                \
    do {                                                                                                               \
        PyObject *xdecref_obj_ = (PyObject *)(obj);                                                                    \
        if (xdecref_obj_)                                                                                              \
            vyn_py_decref(xdecref_obj_);                                                                               \
    } while (0)

/* The Python version of the library file opened. */
struct python_version {
    /* Always 3 for a library import_python accepts, since it only looks for Python 3. Going by its
       declaration, the struct may already be filled when import_python returns false after opening
       a file that lacked a required name. */
    int major;
    /* Ranges from 11 down to 6, the first version found in that order. Code using the optional
       names, which only some versions have or need, can branch on it. */
    int minor;
};

/* Opens the newest Python 3 library (3.11 down to 3.6) under the absolute
 * folder python_dir and binds every name; fills *version as soon as a file
 * opened. False, logged, when the folder is not absolute, holds no library,
 * or the library lacks a required name. */
bool import_python(const char *python_dir, struct python_version *version);
/* Closes the library import_python opened (nothing when none is open). */
void close_python_library(void);

#ifdef __cplusplus
}
#endif
