#version 150 core
in vec4 aPos;
out vec2 vTexCoord;
void main() {
  gl_Position = vec4(aPos.x, aPos.y, 1.0, 1.0);
  vTexCoord = aPos.zw;
}
