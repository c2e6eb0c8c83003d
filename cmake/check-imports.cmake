# cmake -DOBJDUMP=... -DEXE=file.exe -DALLOWED=known|system -P check-imports.cmake
# Fails unless every DLL that the executable imports is in the chosen set:
#   known:  DLLs that Windows maps from its own system folder through the KnownDLLs list
#           (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs), so that no DLL lying
#           beside the executable can be loaded in their place;
#   system: DLLs that ship with every Windows (a program that needs nothing installed beside it).
# With -DEXACTLY=a.dll,b.dll it also fails unless the imports are exactly those (in any order, any
# case): a new import, from a resource or a library, is then a decision and not an accident.
cmake_minimum_required(VERSION 3.25)
set(known advapi32.dll clbcatq.dll combase.dll comdlg32.dll gdi32.dll gdiplus.dll imagehlp.dll imm32.dll
          kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll
          sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll)
set(system ${known} mswsock.dll iphlpapi.dll winhttp.dll crypt32.dll bcrypt.dll secur32.dll)
if(NOT DEFINED ${ALLOWED})
  message(FATAL_ERROR "ALLOWED must be known or system")
endif()
set(allowed ${${ALLOWED}})
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
set(seen "")
set(bad "")
foreach(line ${lines})
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" low)
  list(APPEND seen ${dll})
  if(NOT low IN_LIST allowed)
    list(APPEND bad ${dll})
  endif()
endforeach()
message(STATUS "${EXE} imports: ${seen}")
if(NOT seen)
  message(FATAL_ERROR "no imports found in ${EXE}: objdump output not understood")
endif()
if(bad)
  message(FATAL_ERROR "${EXE} imports DLLs outside the ${ALLOWED} set: ${bad}")
endif()
if(DEFINED EXACTLY)
  string(REPLACE "," ";" expected "${EXACTLY}")
  string(TOLOWER "${expected}" expected)
  string(TOLOWER "${seen}" actual)
  list(SORT expected)
  list(SORT actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${EXE} imports ${actual}, not exactly ${expected}")
  endif()
endif()
