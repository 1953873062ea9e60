# Moves the files the first screen does not need out of the staged folder (which becomes the
# preloaded korvish.data) into the served folder, and lists them in deferred.json in the order the
# page fetches them once the program runs. Run with -DSTAGED=<staged res> -DWWW=<served folder>.
# Deferred: the match pictures of the cities (Shiraz's stay: they are the match screen's own, shown
# until a city's arrive; the thumbnails stay too), Rasht's first as the first online city, the
# pictures of the loading and result screens of a match, and the designs beyond the three every
# new player owns.
set(listed "")
function(defer rel)
  get_filename_component(dir ${WWW}/res/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(RENAME ${STAGED}/${rel} ${WWW}/res/${rel})
  if(listed)
    string(APPEND listed ",\n")
  endif()
  string(APPEND listed "  \"res/${rel}\"")
  set(listed "${listed}" PARENT_SCOPE)
endfunction()
foreach(city Rasht Esfehan Hormoz)
  file(GLOB pictures RELATIVE ${STAGED} ${STAGED}/CityAssets/${city}/*.png)
  foreach(rel ${pictures})
    get_filename_component(name ${rel} NAME)
    if(NOT name STREQUAL "Thumbnail.png")
      defer(${rel})
    endif()
  endforeach()
endforeach()
# The pictures of the screens before and after a match.
file(GLOB match_screens RELATIVE ${STAGED} ${STAGED}/Loading/*.png ${STAGED}/Result/*.png)
foreach(rel ${match_screens})
  defer(${rel})
endforeach()
file(GLOB designs RELATIVE ${STAGED} ${STAGED}/Avatars/avatar*.png)
foreach(rel ${designs})
  if(rel MATCHES "^Avatars/avatar([0-9]+)\\.png$" AND CMAKE_MATCH_1 GREATER 3)
    defer(${rel})
  endif()
endforeach()
# Written only when it changes: the program's link (which packs korvish.data) depends on it.
# Nothing moved (a run over a staged folder already split): the list stays as it is.
if(listed)
  set(text "[\n${listed}\n]\n")
  set(old "")
  if(EXISTS ${WWW}/deferred.json)
    file(READ ${WWW}/deferred.json old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${WWW}/deferred.json "${text}")
  endif()
endif()
