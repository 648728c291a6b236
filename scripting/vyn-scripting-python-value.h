#pragma once

/* Engine objects as Python objects, shared by the binding module
 * "vynpython" and the library's own functions: SWIG's object (ptr, ty, own)
 * of a type of its own, derived from SWIG's and named as it is, followed by
 * the object's lease (vyn-scripting-ownership.h) and the structure it keeps
 * alive. The module includes it after its SWIG runtime; in the library it
 * brings SWIG's runtime along. An object of SWIG's own type is lent for
 * good.
 *
 * The type's acquire() and own(True) never make a lent object the script's:
 * the script would free what the engine holds. */

#include <stdio.h>
#include <string.h>

#ifndef SWIG_RUNTIME_VERSION
/* In the library: Python bound at run time, and SWIG's runtime with the
 * module's type table. A reference a script never released is the script's
 * leak: an engine object has no destructor that SWIG could call, and says
 * nothing about it. */
#include "vyn-scripting-python-import.h"
#define SWIG_TYPE_TABLE vynpython
#define SWIG_PYTHON_SILENT_MEMLEAK
#include "swigpyrun.h"
#endif

#include "vyn-scripting-ownership.h"

struct vyn_py_value {
    SwigPyObject swig;
    vyn_script_lease_t lease;
    /* The SWIG object of the structure this one points into, kept alive. */
    PyObject *holder;
    /* Holds a reference of SWIG's module capsule, as SWIG's objects made as
     * their own do. */
    bool capsule;
};

static PyTypeObject *vyn_py_value_type(void);

/* The SWIG object of obj (itself, or a proxy's "this"); null, without an
 * error, for anything else. */
static inline SwigPyObject *vyn_py_swig_of(PyObject *obj)
{
    if (!obj || obj == Py_None || PyLong_Check(obj) || PyUnicode_Check(obj) || PyBytes_Check(obj) ||
        PyTuple_Check(obj) || PyList_Check(obj) || PyDict_Check(obj))
        return NULL;
    return SWIG_Python_GetSwigThis(obj);
}

/* The value of obj, or null for SWIG's own objects and anything else: its
 * type is one that the module or the library made for values (a SWIG
 * object of another module is none, whatever its size). */
static inline struct vyn_py_value *vyn_py_value_of(PyObject *obj)
{
    SwigPyObject *sobj = vyn_py_swig_of(obj);
    if (!sobj || !vyn_script_value_type_known(Py_TYPE(sobj)))
        return NULL;
    return (struct vyn_py_value *)sobj;
}

static inline bool vyn_py_value_gone(struct vyn_py_value *value)
{
    return value && vyn_script_gone(value->swig.own, value->swig.ptr, value->lease);
}

/* Holds obj for the running call (vyn_script_lease_hold): false when its
 * holder let go of it. Anything else holds nothing. */
static inline bool vyn_py_value_hold(PyObject *obj)
{
    struct vyn_py_value *value = obj && obj != Py_None ? vyn_py_value_of(obj) : NULL;
    if (!value || !value->swig.ptr || value->swig.own || !vyn_script_has_lease(value->lease))
        return true;
    return vyn_script_lease_hold(value->lease);
}

/* SWIG's name of the value's type. */
static inline const char *vyn_py_value_type_name(struct vyn_py_value *value)
{
    return value->swig.ty ? value->swig.ty->name : NULL;
}

static inline bool vyn_py_value_is_struct(struct vyn_py_value *value)
{
    return value->swig.ty && value->swig.ty->clientdata;
}

/* A new object holding `own` (SWIG_POINTER_OWN among flags: the binding's
 * structure, or a reference the script releases), lent under the lease
 * otherwise, keeping holder (a SWIG object, or null) alive; None for a null
 * pointer. */
static inline PyObject *vyn_py_new_value(void *ptr, swig_type_info *type, int flags, vyn_script_lease_t lease,
                                         PyObject *holder)
{
    if (!ptr)
        return SWIG_Py_Void();
    PyTypeObject *value_type = vyn_py_value_type();
    struct vyn_py_value *value = value_type ? PyObject_New(struct vyn_py_value, value_type) : NULL;
    if (!value)
        return NULL;
    int own = (flags & SWIG_POINTER_OWN) ? SWIG_POINTER_OWN : 0;
    value->swig.ptr = ptr;
    value->swig.ty = type;
    value->swig.own = own;
    value->swig.next = NULL;
    value->lease = own ? VYN_SCRIPT_NO_LEASE : lease;
    value->holder = holder;
    Py_XINCREF(holder);
    value->capsule = own == SWIG_POINTER_OWN;
    if (value->capsule)
        Py_XINCREF(Swig_Capsule_global);

    PyObject *obj = (PyObject *)value;
    SwigPyClientData *clientdata = type ? (SwigPyClientData *)type->clientdata : NULL;
    if (clientdata && !(flags & SWIG_POINTER_NOSHADOW)) {
        PyObject *inst = SWIG_Python_NewShadowInstance(clientdata, obj);
        Py_DECREF(obj);
        obj = inst;
    }
    return obj;
}

/* A new object lent through the holder object (null: by no object, then
 * under the running script's lease); see vyn_script_lends_under. */
static inline PyObject *vyn_py_new_lent(void *ptr, swig_type_info *type, PyObject *holder_obj)
{
    struct vyn_py_value *holder = holder_obj ? vyn_py_value_of(holder_obj) : NULL;
    vyn_script_lease_t lease;

    if (!ptr)
        return SWIG_Py_Void();
    if (holder) {
        vyn_script_lease_t under =
            vyn_script_lends_under(holder->swig.own, holder->swig.ptr, &holder->lease, vyn_py_value_is_struct(holder),
                                   vyn_python_script_lease(), vyn_py_value_type_name(holder));
        lease = vyn_script_has_lease(under) ? vyn_script_lease_lend(under, ptr, type ? type->name : NULL) : under;
    } else {
        lease = vyn_script_lease_lend(vyn_python_script_lease(), ptr, type ? type->name : NULL);
    }
    return vyn_py_new_value(ptr, type, 0, lease,
                            holder && vyn_py_value_is_struct(holder) ? (PyObject *)&holder->swig : NULL);
}

/* A new object lent under a callback's lease. */
static inline PyObject *vyn_py_new_leased(void *ptr, swig_type_info *type, vyn_script_lease_t lease)
{
    return vyn_py_new_value(ptr, type, 0, ptr ? vyn_script_lease_derive(lease, ptr) : lease, NULL);
}

/* The first engine object among a call's arguments (a tuple, or the one
 * argument itself): what lends the call's result. */
static inline PyObject *vyn_py_first_value(PyObject *args)
{
    if (!args)
        return NULL;
    if (!PyTuple_Check(args))
        return vyn_py_value_of(args) ? args : NULL;
    Py_ssize_t count = PyTuple_GET_SIZE(args);
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *arg = PyTuple_GET_ITEM(args, i);
        if (vyn_py_value_of(arg))
            return arg;
    }
    return NULL;
}

/* The error message of a failed conversion: SWIG's, or for an object whose
 * holder let go of it, a RuntimeError naming the function and argument
 * (the part of SWIG's message before " of type"). */
static inline void vyn_py_conversion_error(PyObject *type, int code, const char *msg)
{
    if (code != VYN_SCRIPT_GONE_RESULT) {
        PyErr_SetString(type, msg);
        return;
    }
    char text[256];
    const char *cut = strstr(msg, " of type ");
    snprintf(text, sizeof(text), "%.*s %s", cut ? (int)(cut - msg) : (int)strlen(msg), msg,
             vyn_script_hold_error(VYN_SCRIPT_GONE, 0));
    PyErr_SetString(PyExc_RuntimeError, text);
}

/* What obj holds for a function that gives up kind (0: a reference); None
 * holds nothing and passes. void_type: the binding's type of void pointers
 * (null where no kind is asked for). */
static inline enum vyn_script_hold vyn_py_value_holds(PyObject *obj, int kind, bool refuse_struct,
                                                      swig_type_info *void_type)
{
    if (obj == Py_None)
        return VYN_SCRIPT_HOLDS;
    struct vyn_py_value *value = vyn_py_value_of(obj);
    if (!value)
        return VYN_SCRIPT_LENT;
    return vyn_script_holds(value->swig.own, value->swig.ptr, value->lease, kind, value->swig.ty == void_type,
                            refuse_struct && vyn_py_value_is_struct(value));
}

static inline void vyn_py_value_give_up(PyObject *obj, int kind)
{
    struct vyn_py_value *value = vyn_py_value_of(obj);
    if (value)
        vyn_script_give_up(&value->swig.own, &value->swig.ptr, &value->lease, kind);
}

/* obj was taken over by what holder_obj stands for (null: by the host, under
 * the running script's lease until it lets go), or freed. */
static inline void vyn_py_value_taken_over(PyObject *obj, int kind, PyObject *holder_obj, bool freed)
{
    struct vyn_py_value *value = vyn_py_value_of(obj);
    if (!value || !value->swig.ptr)
        return;
    vyn_script_lease_t parent = vyn_python_script_lease();
    struct vyn_py_value *holder = holder_obj ? vyn_py_value_of(holder_obj) : NULL;
    if (holder && !freed)
        parent = vyn_script_lends_under(holder->swig.own, holder->swig.ptr, &holder->lease,
                                        vyn_py_value_is_struct(holder), parent, vyn_py_value_type_name(holder));
    vyn_script_taken_over(&value->swig.own, &value->swig.ptr, &value->lease, kind, parent, freed);
}

static inline void vyn_py_value_add_reference(PyObject *obj)
{
    struct vyn_py_value *value = vyn_py_value_of(obj);
    if (value)
        vyn_script_add_reference(&value->swig.own, value->swig.ptr, &value->lease);
}

/* ---------------------------------------------------------------------------
 * The type */

static void vyn_py_value_dealloc(PyObject *obj)
{
    struct vyn_py_value *value = (struct vyn_py_value *)obj;
    Py_CLEAR(value->holder);
    /* SWIG's deallocation gives the capsule's reference back exactly when
     * the object owns its pointer: balance what this object took. */
    bool gives_back = value->swig.own == SWIG_POINTER_OWN;
    if (gives_back && !value->capsule)
        Py_XINCREF(Swig_Capsule_global);
    else if (!gives_back && value->capsule)
        Py_XDECREF(Swig_Capsule_global);
    SwigPyObject_type()->tp_dealloc(obj);
}

/* Ownership can be given up (disown, own(False)), never claimed: a lent
 * object stays lent, one that holds stays as it is. */
static bool vyn_py_value_claim(PyObject *obj, const char *method)
{
    struct vyn_py_value *value = (struct vyn_py_value *)obj;
    enum vyn_script_hold hold = VYN_SCRIPT_HOLDS;
    if (!value->swig.ptr)
        hold = VYN_SCRIPT_RELEASED;
    else if (!value->swig.own)
        hold = vyn_py_value_gone(value) ? VYN_SCRIPT_GONE : VYN_SCRIPT_LENT;
    if (hold == VYN_SCRIPT_HOLDS)
        return true;
    char text[128];
    snprintf(text, sizeof(text), "in method '%s', the object %s", method, vyn_script_hold_error(hold, 0));
    PyErr_SetString(PyExc_RuntimeError, text);
    return false;
}

static PyObject *vyn_py_value_acquire(PyObject *obj, PyObject *args)
{
    (void)args;
    if (!vyn_py_value_claim(obj, "acquire"))
        return NULL;
    return SWIG_Py_Void();
}

static PyObject *vyn_py_value_own(PyObject *obj, PyObject *args)
{
    struct vyn_py_value *value = (struct vyn_py_value *)obj;
    PyObject *val = NULL;
    if (!PyArg_UnpackTuple(args, "own", 0, 1, &val))
        return NULL;
    PyObject *was = PyBool_FromLong(value->swig.own);
    if (!val)
        return was;
    if (PyObject_IsTrue(val)) {
        if (!vyn_py_value_claim(obj, "own")) {
            Py_XDECREF(was);
            return NULL;
        }
    } else {
        value->swig.own = 0;
    }
    return was;
}

static PyObject *vyn_py_value_type_object(void)
{
    static PyMethodDef methods[] = {
        {"acquire", vyn_py_value_acquire, METH_NOARGS, "lent objects cannot be acquired"},
        {"own", vyn_py_value_own, METH_VARARGS, "returns the ownership of the pointer; gives it up with False"},
        {NULL, NULL, 0, NULL},
    };
    static PyTypeObject type = {PyVarObject_HEAD_INIT(NULL, 0)};
    static bool ready = false;

    if (!ready) {
        type.tp_name = "SwigPyObject";
        type.tp_basicsize = sizeof(struct vyn_py_value);
        type.tp_dealloc = vyn_py_value_dealloc;
        type.tp_flags = Py_TPFLAGS_DEFAULT;
        type.tp_doc = "Swig object carries a C/C++ instance pointer and the lease it is lent under";
        type.tp_methods = methods;
        type.tp_base = SwigPyObject_type();
        if (PyType_Ready(&type) < 0)
            return NULL;
        vyn_script_value_type_add(&type);
        ready = true;
    }
    return (PyObject *)&type;
}

static PyTypeObject *vyn_py_value_type(void)
{
    return (PyTypeObject *)vyn_py_value_type_object();
}
