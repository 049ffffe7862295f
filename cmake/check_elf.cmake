# Run after a link, with -P: fails the build unless FILE is what it was
# linked to be.  A flag on the link line can change that: -pie after
# -shared makes an executable of a shared library, as Debian's LDFLAGS did
# once CMake 4 put -shared first.
#
#     -DREADELF=... -DFILE=... -DSONAME=name   a shared object with that SONAME
#     -DREADELF=... -DFILE=... -DSTATIC=ON     an executable that loads nothing
execute_process(COMMAND "${READELF}" --file-header --program-headers --dynamic "${FILE}"
    OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${READELF} could not read ${FILE}")
endif()
set(wrong)
if(headers MATCHES "\n *INTERP ")
    list(APPEND wrong "it names a program interpreter")
endif()
if(SONAME)
    if(NOT headers MATCHES "Type: +DYN \\(Shared object file\\)")
        list(APPEND wrong "it is not a shared object")
    endif()
    if(NOT headers MATCHES "\\(SONAME\\) +Library soname: \\[${SONAME}\\]")
        list(APPEND wrong "its SONAME is not ${SONAME}")
    endif()
endif()
if(STATIC AND headers MATCHES "\\(NEEDED\\)")
    list(APPEND wrong "it needs a shared library")
endif()
if(wrong)
    list(JOIN wrong "; " wrong)
    message(FATAL_ERROR "${FILE} is not what it was linked to be: ${wrong}")
endif()
