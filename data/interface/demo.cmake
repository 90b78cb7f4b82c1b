# The interface scheme of the demo data: its frame and control textures drawn
# by tools/tex and the scheme file written by tools/scheme from scheme.txt.
set(z_ui_src ${CMAKE_CURRENT_LIST_DIR})
set(z_ui_out ${Z_DEMO_DIR}/Interface)
add_custom_command(OUTPUT ${z_ui_out}/frame.dds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_ui_out}
  COMMAND $<TARGET_FILE:tex> convert ${z_ui_src}/frame.tpat ${z_ui_out}/frame.dds --format argb --no-mips
  DEPENDS tex ${z_ui_src}/frame.tpat
  VERBATIM)
add_custom_command(OUTPUT ${z_ui_out}/controls.dds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_ui_out}
  COMMAND $<TARGET_FILE:tex> convert ${z_ui_src}/controls.tpat ${z_ui_out}/controls.dds --format argb --no-mips
  DEPENDS tex ${z_ui_src}/controls.tpat
  VERBATIM)
add_custom_command(OUTPUT ${z_ui_out}/Smileys.dds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_ui_out}
  COMMAND $<TARGET_FILE:tex> convert ${z_ui_src}/smileys.tpat ${z_ui_out}/Smileys.dds --format argb --no-mips
  DEPENDS tex ${z_ui_src}/smileys.tpat
  VERBATIM)
add_custom_command(OUTPUT ${z_ui_out}/InterfaceMainMenu.dat
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_ui_out}
  COMMAND $<TARGET_FILE:scheme> build ${z_ui_src}/scheme.txt ${z_ui_out}/InterfaceMainMenu.dat
  DEPENDS scheme ${z_ui_src}/scheme.txt
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_ui_out}/frame.dds ${z_ui_out}/controls.dds
  ${z_ui_out}/Smileys.dds ${z_ui_out}/InterfaceMainMenu.dat)

# The mouse cursors of the console-text layer: two animated cursors (texture
# scripts written by tools/texparser, frames drawn by tools/tex), the ball
# cursor and the eight add-on badges.
set(z_mouse_out ${z_ui_out}/mouse)
function(z_demo_cursor out in)
  add_custom_command(OUTPUT ${z_mouse_out}/${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_mouse_out}
    COMMAND $<TARGET_FILE:tex> tga ${z_ui_src}/mouse/${in} ${z_mouse_out}/${out}
    DEPENDS tex ${z_ui_src}/mouse/${in}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_mouse_out}/${out})
endfunction()
foreach(z_cursor Pointer Scroll)
  string(TOLOWER ${z_cursor} z_lower)
  z_demo_cursor(Cursor${z_cursor}_0.tga ${z_lower}_0.tpat)
  z_demo_cursor(Cursor${z_cursor}_1.tga ${z_lower}_1.tpat)
  add_custom_command(OUTPUT ${z_mouse_out}/Cursor${z_cursor}.mxani
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_mouse_out}
    COMMAND $<TARGET_FILE:texparser> totext ${z_ui_src}/mouse/Cursor${z_cursor}.txt ${z_mouse_out}/Cursor${z_cursor}.mxani
    DEPENDS texparser ${z_ui_src}/mouse/Cursor${z_cursor}.txt
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_mouse_out}/Cursor${z_cursor}.mxani)
endforeach()
z_demo_cursor(CursorBall.tga ball.tpat)
foreach(z_addon delete down pickup setplayer 04 05 06 dragscroll)
  z_demo_cursor(addon_${z_addon}.tga addon.tpat)
endforeach()

# The front end's pictures: backgrounds the scheme's "BkgLinks" name and the
# map preview's start-point signs.
set(z_fe_src ${z_ui_src}/frontend)
foreach(z_fe_pic menu_background skirmish_background)
  add_custom_command(OUTPUT ${z_ui_out}/${z_fe_pic}.dds
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_ui_out}
    COMMAND $<TARGET_FILE:tex> convert ${z_fe_src}/${z_fe_pic}.tpat ${z_ui_out}/${z_fe_pic}.dds --format xrgb --no-mips
    DEPENDS tex ${z_fe_src}/${z_fe_pic}.tpat
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_ui_out}/${z_fe_pic}.dds)
endforeach()
# A picture tools/tex writes in the given form (tga, bmp) from a pattern,
# at a path below Interface.
function(z_demo_picture form src out)
  get_filename_component(z_dir ${z_ui_out}/${out} DIRECTORY)
  add_custom_command(OUTPUT ${z_ui_out}/${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_dir}
    COMMAND $<TARGET_FILE:tex> ${form} ${src} ${z_ui_out}/${out}
    DEPENDS tex ${src}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_ui_out}/${out})
endfunction()
z_demo_picture(tga ${z_fe_src}/map_player_signs.tpat MapPlayerSigns.tga)

# The online service's logo on the lobby page (Interface\ZendarNet.bmp).
z_demo_picture(bmp ${z_fe_src}/zendarnet_logo.tpat ZendarNet.bmp)

# The load pages' picture of a save without one (Interface\DefaultSave.bmp).
z_demo_picture(bmp ${z_fe_src}/default_save.tpat DefaultSave.bmp)

# The slide show's one slide (Interface\Bkg\BkgSlideShow0.tga).
z_demo_picture(tga ${z_fe_src}/slide_show0.tpat Bkg/BkgSlideShow0.tga)

# The minimap's fog noise (Interface\MapFogNoise.tga).
z_demo_picture(tga ${z_ui_src}/map_fog_noise.tpat MapFogNoise.tga)

# The minimap's colour table (Interface\MapColors.tga).
z_demo_picture(tga ${z_ui_src}/map_colors.tpat MapColors.tga)

# The status bars' atlases over selected and hovered objects.
z_demo_picture(tga ${z_ui_src}/selection.tpat Selection.tga)
z_demo_picture(tga ${z_ui_src}/selection2.tpat Selection2.tga)

# The step-game-ahead picture (Interface\StepGameAhead.tga).
z_demo_picture(tga ${z_ui_src}/step_game_ahead.tpat StepGameAhead.tga)

# The picture over the black screen while the display mode changes
# (Interface\GameResizeSplash.bmp).
z_demo_picture(bmp ${z_ui_src}/resize_splash.tpat GameResizeSplash.bmp)
