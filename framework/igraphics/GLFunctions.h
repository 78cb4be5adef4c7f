// The OpenGL function table: the entry points the editor's GL code calls, loaded from the driver
// by the framework when the process's GL context is first made (eglGetProcAddress). Include this
// header instead of a GL header; glXxx names resolve to the table. Call them only on the GL
// thread, inside work handed over with IGraphics::RunGL or PostGL (the context is current there
// and nowhere else).
// The names are listed twice, in IGRAPHICS_GL_FUNCTIONS and as the defines at the end: add to both.
#pragma once

// Types, constants and the PFNGL...PROC pointer types; no prototypes (GL_GLEXT_PROTOTYPES unset).
#include <GL/glcorearb.h>

// Each X(type, name) entry gives one driver function: its pointer type and its name without the gl
// prefix. The list is expanded once as the members of GLFunctions and once by the loader, which
// turns the name into the string to look up, so X(PFNGLGETSTRINGPROC, GetString) becomes a member
// GetString and a lookup of "glGetString". A single entry that the driver lacks makes the whole
// load fail and with it the context, so list only functions that the editors need. If several are
// missing, the error names the last of them in list order.
#define IGRAPHICS_GL_FUNCTIONS(X) \
  X(PFNGLGETSTRINGPROC, GetString) \
  X(PFNGLGETSTRINGIPROC, GetStringi) \
  X(PFNGLGETINTEGERVPROC, GetIntegerv) \
  X(PFNGLGETFLOATVPROC, GetFloatv) \
  X(PFNGLGETERRORPROC, GetError) \
  X(PFNGLENABLEPROC, Enable) \
  X(PFNGLDISABLEPROC, Disable) \
  X(PFNGLISENABLEDPROC, IsEnabled) \
  X(PFNGLVIEWPORTPROC, Viewport) \
  X(PFNGLSCISSORPROC, Scissor) \
  X(PFNGLBLENDFUNCPROC, BlendFunc) \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate) \
  X(PFNGLBLENDEQUATIONPROC, BlendEquation) \
  X(PFNGLCLEARCOLORPROC, ClearColor) \
  X(PFNGLCLEARPROC, Clear) \
  X(PFNGLCLEARSTENCILPROC, ClearStencil) \
  X(PFNGLFINISHPROC, Finish) \
  X(PFNGLFLUSHPROC, Flush) \
  X(PFNGLPIXELSTOREIPROC, PixelStorei) \
  X(PFNGLREADPIXELSPROC, ReadPixels) \
  X(PFNGLCOLORMASKPROC, ColorMask) \
  X(PFNGLSTENCILMASKPROC, StencilMask) \
  X(PFNGLDEPTHMASKPROC, DepthMask) \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram) \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram) \
  X(PFNGLCREATESHADERPROC, CreateShader) \
  X(PFNGLSHADERSOURCEPROC, ShaderSource) \
  X(PFNGLCOMPILESHADERPROC, CompileShader) \
  X(PFNGLGETSHADERIVPROC, GetShaderiv) \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog) \
  X(PFNGLDELETESHADERPROC, DeleteShader) \
  X(PFNGLATTACHSHADERPROC, AttachShader) \
  X(PFNGLDETACHSHADERPROC, DetachShader) \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation) \
  X(PFNGLLINKPROGRAMPROC, LinkProgram) \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv) \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog) \
  X(PFNGLVALIDATEPROGRAMPROC, ValidateProgram) \
  X(PFNGLUSEPROGRAMPROC, UseProgram) \
  X(PFNGLGETACTIVEATTRIBPROC, GetActiveAttrib) \
  X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation) \
  X(PFNGLGETUNIFORMFVPROC, GetUniformfv) \
  X(PFNGLGETUNIFORMIVPROC, GetUniformiv) \
  X(PFNGLISPROGRAMPROC, IsProgram) \
  X(PFNGLISSHADERPROC, IsShader) \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays) \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray) \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) \
  X(PFNGLGENBUFFERSPROC, GenBuffers) \
  X(PFNGLBINDBUFFERPROC, BindBuffer) \
  X(PFNGLBUFFERDATAPROC, BufferData) \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData) \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer) \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray) \
  X(PFNGLGENTEXTURESPROC, GenTextures) \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures) \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture) \
  X(PFNGLBINDTEXTUREPROC, BindTexture) \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri) \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D) \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D) \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap) \
  X(PFNGLGETTEXIMAGEPROC, GetTexImage) \
  X(PFNGLGETTEXLEVELPARAMETERIVPROC, GetTexLevelParameteriv) \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) \
  X(PFNGLUNIFORM1FPROC, Uniform1f) \
  X(PFNGLUNIFORM1IPROC, Uniform1i) \
  X(PFNGLUNIFORM2FPROC, Uniform2f) \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv) \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv) \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv) \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv) \
  X(PFNGLDRAWELEMENTSPROC, DrawElements) \
  X(PFNGLDRAWARRAYSPROC, DrawArrays) \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers) \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer) \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus) \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers) \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers) \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer) \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage) \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers) \
  X(PFNGLGETRENDERBUFFERPARAMETERIVPROC, GetRenderbufferParameteriv) \
  X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, GetFramebufferAttachmentParameteriv) \
  X(PFNGLISTEXTUREPROC, IsTexture) \
  X(PFNGLISFRAMEBUFFERPROC, IsFramebuffer)

namespace iplug {
namespace igraphics {

// One pointer for each listed function. The loader fills a local copy and assigns it to gGL only
// when it is complete, so gGL holds either nulls alone or the full table. The null initialisers
// are constants, so gGL is ready before any dynamic static initialisation runs.
struct GLFunctions {
// The member leaves out the gl prefix because the defines below would otherwise replace its name
// wherever it is written.
#define IGRAPHICS_GL_MEMBER(type, name) type name = nullptr;
  IGRAPHICS_GL_FUNCTIONS(IGRAPHICS_GL_MEMBER)
#undef IGRAPHICS_GL_MEMBER
};

// Filled once, on the GL thread by the first context made (the driver's entry points do not depend
// on the context); read on the GL thread only.
extern GLFunctions gGL;

}  // namespace igraphics
}  // namespace iplug

// The defines take no parameters, so a gl name works both as a call and as a plain pointer value.
// The leading :: makes them resolve from any namespace. An entry that is only in the list leaves
// its gl name undeclared, and one that is only here fails to compile where it is used.
#define glGetString ::iplug::igraphics::gGL.GetString
#define glGetStringi ::iplug::igraphics::gGL.GetStringi
#define glGetIntegerv ::iplug::igraphics::gGL.GetIntegerv
#define glGetFloatv ::iplug::igraphics::gGL.GetFloatv
// The error flag belongs to the context and stays set until it is read, so an error left by one
// piece of work can turn up in the next one's check.
#define glGetError ::iplug::igraphics::gGL.GetError
// Before each piece of work the GL thread turns off depth test, face culling and stencil test, and
// nothing else. Blending, scissor test and the rest stay as the work before left them, so set what
// you depend on.
#define glEnable ::iplug::igraphics::gGL.Enable
#define glDisable ::iplug::igraphics::gGL.Disable
#define glIsEnabled ::iplug::igraphics::gGL.IsEnabled
// The context has no surface to take a size from, so work that draws must set its own viewport.
#define glViewport ::iplug::igraphics::gGL.Viewport
#define glScissor ::iplug::igraphics::gGL.Scissor
#define glBlendFunc ::iplug::igraphics::gGL.BlendFunc
#define glBlendFuncSeparate ::iplug::igraphics::gGL.BlendFuncSeparate
#define glBlendEquation ::iplug::igraphics::gGL.BlendEquation
#define glClearColor ::iplug::igraphics::gGL.ClearColor
#define glClear ::iplug::igraphics::gGL.Clear
#define glClearStencil ::iplug::igraphics::gGL.ClearStencil
// IGraphics work that has returned has issued its GL calls, but the GPU may still be busy with
// them; glFinish waits for it, glFlush does not.
#define glFinish ::iplug::igraphics::gGL.Finish
#define glFlush ::iplug::igraphics::gGL.Flush
// Row alignment applies to uploads and to glReadPixels and outlives the work that set it. At the
// default of 4, a row of 5 one-byte pixels takes 8 bytes.
#define glPixelStorei ::iplug::igraphics::gGL.PixelStorei
#define glReadPixels ::iplug::igraphics::gGL.ReadPixels
// The write masks also limit glClear, so a mask left closed makes a later clear skip those
// channels.
#define glColorMask ::iplug::igraphics::gGL.ColorMask
#define glStencilMask ::iplug::igraphics::gGL.StencilMask
#define glDepthMask ::iplug::igraphics::gGL.DepthMask
#define glCreateProgram ::iplug::igraphics::gGL.CreateProgram
#define glDeleteProgram ::iplug::igraphics::gGL.DeleteProgram
#define glCreateShader ::iplug::igraphics::gGL.CreateShader
#define glShaderSource ::iplug::igraphics::gGL.ShaderSource
// Compiling and linking return nothing: failure shows only in the status from glGetShaderiv or
// glGetProgramiv, with the reason in the info log.
#define glCompileShader ::iplug::igraphics::gGL.CompileShader
#define glGetShaderiv ::iplug::igraphics::gGL.GetShaderiv
#define glGetShaderInfoLog ::iplug::igraphics::gGL.GetShaderInfoLog
#define glDeleteShader ::iplug::igraphics::gGL.DeleteShader
#define glAttachShader ::iplug::igraphics::gGL.AttachShader
#define glDetachShader ::iplug::igraphics::gGL.DetachShader
// Takes effect at the next glLinkProgram, so call it before linking.
#define glBindAttribLocation ::iplug::igraphics::gGL.BindAttribLocation
#define glLinkProgram ::iplug::igraphics::gGL.LinkProgram
#define glGetProgramiv ::iplug::igraphics::gGL.GetProgramiv
#define glGetProgramInfoLog ::iplug::igraphics::gGL.GetProgramInfoLog
#define glValidateProgram ::iplug::igraphics::gGL.ValidateProgram
#define glUseProgram ::iplug::igraphics::gGL.UseProgram
#define glGetActiveAttrib ::iplug::igraphics::gGL.GetActiveAttrib
#define glGetAttribLocation ::iplug::igraphics::gGL.GetAttribLocation
#define glGetUniformfv ::iplug::igraphics::gGL.GetUniformfv
#define glGetUniformiv ::iplug::igraphics::gGL.GetUniformiv
#define glIsProgram ::iplug::igraphics::gGL.IsProgram
#define glIsShader ::iplug::igraphics::gGL.IsShader
// The context is made with the core profile, which has no default vertex array: one must be bound
// before attributes are set up or anything is drawn.
#define glGenVertexArrays ::iplug::igraphics::gGL.GenVertexArrays
#define glBindVertexArray ::iplug::igraphics::gGL.BindVertexArray
#define glDeleteVertexArrays ::iplug::igraphics::gGL.DeleteVertexArrays
#define glGenBuffers ::iplug::igraphics::gGL.GenBuffers
#define glBindBuffer ::iplug::igraphics::gGL.BindBuffer
#define glBufferData ::iplug::igraphics::gGL.BufferData
#define glBufferSubData ::iplug::igraphics::gGL.BufferSubData
#define glDeleteBuffers ::iplug::igraphics::gGL.DeleteBuffers
// Records the buffer bound to GL_ARRAY_BUFFER at the time of the call, so bind that first; the
// last argument is then a byte offset into it.
#define glVertexAttribPointer ::iplug::igraphics::gGL.VertexAttribPointer
#define glEnableVertexAttribArray ::iplug::igraphics::gGL.EnableVertexAttribArray
#define glDisableVertexAttribArray ::iplug::igraphics::gGL.DisableVertexAttribArray
// Texture, buffer and program names die with their context. GLContext::Generation() moves on with
// each new GL thread, so names kept from an earlier generation must not be used or deleted in the
// new context.
#define glGenTextures ::iplug::igraphics::gGL.GenTextures
#define glDeleteTextures ::iplug::igraphics::gGL.DeleteTextures
// Chooses the unit that later glBindTexture calls act on, and that choice carries over to the next
// piece of work too.
#define glActiveTexture ::iplug::igraphics::gGL.ActiveTexture
#define glBindTexture ::iplug::igraphics::gGL.BindTexture
// The default minifying filter reads mipmaps, so a texture with one level needs another filter or
// glGenerateMipmap before it can be sampled.
#define glTexParameteri ::iplug::igraphics::gGL.TexParameteri
#define glTexImage2D ::iplug::igraphics::gGL.TexImage2D
#define glTexSubImage2D ::iplug::igraphics::gGL.TexSubImage2D
#define glGenerateMipmap ::iplug::igraphics::gGL.GenerateMipmap
#define glGetTexImage ::iplug::igraphics::gGL.GetTexImage
#define glGetTexLevelParameteriv ::iplug::igraphics::gGL.GetTexLevelParameteriv
// Gives -1 for a uniform that the linked program does not use; the glUniform calls ignore that
// location without an error.
#define glGetUniformLocation ::iplug::igraphics::gGL.GetUniformLocation
#define glUniform1f ::iplug::igraphics::gGL.Uniform1f
// Sets the program in use, so glUseProgram comes first. A sampler takes the unit's index, 2 for
// GL_TEXTURE2, not the enum or the texture name.
#define glUniform1i ::iplug::igraphics::gGL.Uniform1i
#define glUniform2f ::iplug::igraphics::gGL.Uniform2f
#define glUniform2fv ::iplug::igraphics::gGL.Uniform2fv
#define glUniform3fv ::iplug::igraphics::gGL.Uniform3fv
#define glUniform4fv ::iplug::igraphics::gGL.Uniform4fv
#define glUniformMatrix4fv ::iplug::igraphics::gGL.UniformMatrix4fv
// With an index buffer bound, the last argument is a byte offset: starting at index 6 of 16-bit
// indices means 12.
#define glDrawElements ::iplug::igraphics::gGL.DrawElements
#define glDrawArrays ::iplug::igraphics::gGL.DrawArrays
#define glGenFramebuffers ::iplug::igraphics::gGL.GenFramebuffers
// Without a surface there is no default framebuffer to draw to, so work has to bind a framebuffer
// object of its own before it draws or reads pixels.
#define glBindFramebuffer ::iplug::igraphics::gGL.BindFramebuffer
#define glFramebufferTexture2D ::iplug::igraphics::gGL.FramebufferTexture2D
#define glCheckFramebufferStatus ::iplug::igraphics::gGL.CheckFramebufferStatus
#define glDeleteFramebuffers ::iplug::igraphics::gGL.DeleteFramebuffers
#define glGenRenderbuffers ::iplug::igraphics::gGL.GenRenderbuffers
#define glBindRenderbuffer ::iplug::igraphics::gGL.BindRenderbuffer
#define glRenderbufferStorage ::iplug::igraphics::gGL.RenderbufferStorage
#define glFramebufferRenderbuffer ::iplug::igraphics::gGL.FramebufferRenderbuffer
#define glDeleteRenderbuffers ::iplug::igraphics::gGL.DeleteRenderbuffers
#define glGetRenderbufferParameteriv ::iplug::igraphics::gGL.GetRenderbufferParameteriv
#define glGetFramebufferAttachmentParameteriv ::iplug::igraphics::gGL.GetFramebufferAttachmentParameteriv
// A name counts as a texture only once it has been bound. In a newer context an old name may by
// chance match an unrelated texture, so this does not tell whether a kept name is still yours.
#define glIsTexture ::iplug::igraphics::gGL.IsTexture
#define glIsFramebuffer ::iplug::igraphics::gGL.IsFramebuffer
