// Alpha-tested foliage: leaves cut out by clip() on the texture's alpha, swaying in the wind.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float Time : TIME;
float AlphaCutoff = 0.5;
float3 WindDirection = { 1, 0, 0 };
texture LeafTexture;
sampler LeafSampler = sampler_state { Texture = (LeafTexture); MinFilter = Linear; MagFilter = Linear; };

struct VS_IN { float4 Position : POSITION; float2 UV : TEXCOORD0; float4 Colour : COLOR0; };
struct VS_OUT { float4 Position : POSITION; float2 UV : TEXCOORD0; float4 Colour : COLOR0; };

VS_OUT LeafVS(VS_IN input)
{
    VS_OUT output;
    float sway = sin(Time + input.Position.x * 0.5) * 0.05 * input.Colour.a;
    float4 p = input.Position;
    p.xyz += WindDirection * sway;
    output.Position = mul(p, WorldViewProj);
    output.UV = input.UV;
    output.Colour = input.Colour;
    return output;
}

float4 LeafPS(VS_OUT input) : COLOR
{
    float4 texel = tex2D(LeafSampler, input.UV);
    clip(texel.a - AlphaCutoff);
    return float4(texel.rgb * input.Colour.rgb, 1);
}

technique Foliage
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 LeafVS();
        PixelShader = compile ps_2_0 LeafPS();
    }
}
